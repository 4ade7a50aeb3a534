#!/bin/sh
# scripts/check-paths: the tree makes every path from text through
# core/path_text.h, and each way of making one from text around it is named
# with its file and line in a small tree, while paths made from paths, from
# the helper and from ASCII literals pass.
set -eu
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

python3 "$src/scripts/check-paths" >"$tmp/out" || { cat "$tmp/out"; fail "the tree makes paths from text"; }

mkdir -p "$tmp/t/scripts" "$tmp/t/core" "$tmp/t/ops" "$tmp/t/cli" "$tmp/t/tests/cli"
cp "$src/scripts/check-paths" "$tmp/t/scripts/"
cd "$tmp/t"
# The helper itself may make paths from text.
cp "$src/core/path_text.h" core/
cat >ops/paths.h <<'CPP'
#include <filesystem>
#include <string>
struct Where {
    std::filesystem::path folder_;
    std::string name_;
};
std::filesystem::path Beside(const std::filesystem::path& file);
CPP
cat >ops/ok.cpp <<'CPP'
#include "core/path_text.h"
#include "ops/paths.h"
namespace fs = std::filesystem;
// fs::path(name) in a comment is no path.
fs::path Folder(const fs::path& p) { return p.parent_path(); }
std::string Ok(const std::string& name, const fs::path& dir, const Where& w) {
    const fs::path a = PathFromUtf8(name);
    const fs::path b(a);
    const fs::path c = dir / a / "x.bmp";
    const fs::path d = name.empty() ? fs::path("/") : Beside(w.folder_);
    const fs::path e{fs::absolute(PathFromUtf8(name + ".h")).lexically_normal()};
    std::error_code ec;
    fs::create_directories(Folder(c), ec);
    const std::string text = "a/" + name;
    return Utf8FromPath(fs::absolute(b, ec)) + GenericUtf8FromPath(d / e) + text;
}
CPP
cat >tests/cli/out_of_scope.cpp <<'CPP'
#include <filesystem>
std::string Linux(const std::string& name) { return std::filesystem::path(name).string(); }
CPP
git init -q . && git add .
python3 scripts/check-paths >"$tmp/out" || { cat "$tmp/out"; fail "paths made from paths were refused"; }

cat >cli/bad.cpp <<'CPP'
#include "ops/paths.h"
namespace fs = std::filesystem;
std::string Bad(const std::string& name, const char* arg, const fs::path& dir, const Where& w) {
    const fs::path a(name);
    const fs::path b = fs::path(arg);
    fs::create_directories(name);
    const fs::path c = dir / w.name_;
    const std::filesystem::path d{name.c_str()};
    const fs::path e = fs::path("\xc3\xa9t\xc3\xa9");
    fs::path f = a;
    f.replace_extension(name.substr(1));
    return a.string() + c.generic_string() + d.u8string();
}
CPP
git add cli/bad.cpp
if python3 scripts/check-paths >"$tmp/out"; then cat "$tmp/out"; fail "paths made from text passed"; fi
for expected in \
    'cli/bad.cpp:4: std::filesystem::path made from text (name)' \
    'cli/bad.cpp:5: std::filesystem::path made from text (arg)' \
    'cli/bad.cpp:6: std::filesystem::create_directories given text (name)' \
    'cli/bad.cpp:7: text joined to a path with / (w.name_)' \
    'cli/bad.cpp:8: std::filesystem::path made from text (name.c_str())' \
    'cli/bad.cpp:9: std::filesystem::path made from text ("\xc3\xa9t\xc3\xa9")' \
    'cli/bad.cpp:11: replace_extension given text (name.substr(1))' \
    'cli/bad.cpp:12: a path turned into text with .string()' \
    'cli/bad.cpp:12: a path turned into text with .generic_string()' \
    'cli/bad.cpp:12: a path turned into text with .u8string()' \
    'check-paths: 10 paths made from text or turned into text outside core/path_text.h'; do
    grep -qF "$expected" "$tmp/out" || { cat "$tmp/out"; fail "no line: $expected"; }
done
echo "check-paths: ok"
