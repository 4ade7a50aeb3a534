// Project files in the dialog on the offscreen platform: the round trip
// through Save Project As and Open Project, the title's name and "*", and
// the question before unsaved changes would be lost, answered by script.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QThread>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dialog_template.h"
#include "app/panelcast_dlg.h"
#include "tests/ports/fake_port_system.h"
#include "tests/support/process.h"
#include "tests/support/recording_ui.h"
#include "tests/support/temp_dir.h"
#include "tools/image_writer.h"

namespace panelcast::app {
namespace {

namespace fs = std::filesystem;
using testing::ShownBox;
using testing::TempDir;

// A std::string copy of the dialog caption, so the title checks can build "name - caption" strings
// by concatenation.
const std::string kCaption = kDialogCaption;
// The exact text the dialog passes to the messageBox hook when it asks with Save, Discard and
// Cancel; the question tests compare recorded boxes against it.
const std::string kQuestion = "Save changes to the project?";

// Builds a 12×6 bitmap in memory. Red is x*20 and green is y*40, so the largest pixel, (11,5),
// gets red 220 and green 200, and both still fit in a byte. Blue stays 0.
std::vector<uint8_t> SmallBmp() {
    imagegen::BmpLayout s;
    s.width = 12;
    s.height = 6;
    s.pixel = [](int x, int y) { return static_cast<uint32_t>((x * 20) << 16 | (y * 40) << 8); };
    return imagegen::MakeBmp(s);
}

// Owns the fake settings and port system the dialog is built on and scripts its file choosers and
// message boxes. `files` is consumed one entry per chooser call, while `requests` and `boxes`
// record what the dialog asked for, so tests can check both the outcome and the questions asked.
struct Harness {
    // The fake port system gets one serial device before Start builds the dialog, so the dialog's
    // port list is never empty.
    Harness() { ports.devices = {testing::FakeDevice{"/dev/ttyS0", "serial (ttyS0)", "serial", {}, 0}}; }
    // The dialog is destroyed first because it holds pointers to `settings` and `ports` through
    // DialogServices.
    ~Harness() { dlg.reset(); }

    // Starts as a user who last used VistelM Plus, the type a .bin file is
    // saved for, so Load from .bin takes the file back without a change.
    CPanelcastDlg& StartAsMPlus() {
        // The setting is written before Start because Start constructs the dialog from these
        // settings.
        settings.values["Controller"] = "FALSE";
        return Start();
    }
    // Wires the hooks to this harness, then constructs and shows a new dialog. Calling it again
    // replaces `dlg`, and the settings carry over.
    CPanelcastDlg& Start() {
        DialogServices services;
        services.settings = &settings;
        services.ports = &ports;
        // Records every request and returns the next queued answer. An empty queue returns an
        // empty list, which the dialog treats as the user choosing nothing.
        services.hooks.chooseFiles = [this](QWidget*, const FileRequest& r) {
            requests.push_back(r);
            if (files.empty()) return QStringList();
            QStringList chosen = files.front();
            files.pop_front();
            return chosen;
        };
        // Records every box. The unsaved-changes question gets `answer`, an Ok-only box gets Ok,
        // and any other button set gets `okCancel`.
        services.hooks.messageBox = [this](QWidget*, const std::string& text, const std::string& caption, MsgIcon icon,
                                           MsgButtons buttons) {
            boxes.push_back({text, caption, icon, buttons});
            if (buttons == MsgButtons::SaveDiscardCancel) return answer;
            return buttons == MsgButtons::Ok ? MsgAnswer::Ok : okCancel;
        };
        dlg = std::make_unique<CPanelcastDlg>(services);
        dlg->show();
        return *dlg;
    }
    // Queues a one-file answer for the next chooser call, so it must come before the click or call
    // that opens the chooser.
    void Choose(const std::string& path) { files.push_back({QString::fromStdString(path)}); }
    // These three casts are unchecked: each caller must pass an id whose control really is a
    // widget of that kind.
    QAbstractButton* Button(int id) const { return static_cast<QAbstractButton*>(dlg->Control(id)); }
    QComboBox* Combo(int id) const { return static_cast<QComboBox*>(dlg->Control(id)); }
    QLineEdit* Edit(int id) const { return static_cast<QLineEdit*>(dlg->Control(id)); }
    std::string Title() const { return dlg->windowTitle().toStdString(); }
    // Only Save/Discard/Cancel boxes are counted, so error boxes and OK/Cancel confirmations never
    // add to the number.
    size_t Questions() const {
        return static_cast<size_t>(std::count_if(
            boxes.begin(), boxes.end(), [](const ShownBox& b) { return b.buttons == MsgButtons::SaveDiscardCancel; }));
    }
    // Polls Busy while serving events in 10 ms slices, then serves events once more so that
    // results posted as the operation ended are handled before the test reads them. There is no
    // time limit.
    void WaitIdle() {
        while (dlg->Busy()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(1);
        }
        QCoreApplication::processEvents();
    }

    MemorySettings settings;
    testing::FakePortSystem ports;
    std::deque<QStringList> files;
    std::vector<FileRequest> requests;
    std::vector<ShownBox> boxes;
    // Cancel by default, so a test that forgets to set the answer finds the working set kept
    // rather than thrown away.
    MsgAnswer answer = MsgAnswer::Cancel;
    MsgAnswer okCancel = MsgAnswer::Cancel;  // the answer to OK/Cancel questions
    std::unique_ptr<CPanelcastDlg> dlg;
};

// Every control a project holds, away from what the dialog starts with.
void FillEveryControl(Harness& h, const TempDir& dir) {
    // PANELCAST_SOURCE_DIR points at the source tree, whose examples folder supplies a real macro
    // file and font list.
    const std::string examples = std::string(PANELCAST_SOURCE_DIR) + "/examples";
    // With -1, InsertRow adds at the end. One image sits in a subfolder and one beside the
    // project, so the saved paths have two depths.
    h.dlg->ImageList()->InsertRow(-1, dir.Write("images/a.bmp", SmallBmp()));
    h.dlg->ImageList()->InsertRow(-1, dir.Write("b.bmp", SmallBmp()));
    const std::string macro = dir.File("macros.mac");
    // The example is copied into the temp folder so the project refers to a file that lives next
    // to it.
    fs::copy_file(examples + "/macros.mac", macro);
    // Queued before the click so the Add Macro chooser takes this path.
    h.Choose(macro);
    h.Button(IDC_ADD_MACRO)->click();
    h.dlg->SetEditText(IDC_FONT_LIST_FILE, examples + "/fonts/fonts.qfl");
    h.Button(IDC_RADIO_MPLUS)->click();
    h.Combo(IDC_PORT)->setEditText("/dev/serial/by-id/usb-test-port0");
    // Index 2 reads back as "115200" after the reopen below.
    h.Combo(IDC_BAUD)->setCurrentIndex(2);
    h.Button(IDC_SPLASH)->click();
    h.Edit(IDC_SPLASH_TEXT)->setText("3");
    h.Edit(IDC_POWER_ON_MACRO_TEXT)->setText("START");  // a value kept while unticked
    h.Button(IDC_TYPEMATIC)->click();
    h.Edit(IDC_TYPEMATIC_DELAY)->setText("4");
    h.Edit(IDC_TYPEMATIC_REPEAT)->setText("9");
    h.Button(IDC_ORIENTATION_CHECK)->click();
    h.Combo(IDC_ORIENTATION)->setCurrentIndex(1);
    // Index 2 reads back as "COM2" after the reopen below.
    h.Combo(IDC_CONTROL_PORT)->setCurrentIndex(2);
    h.Edit(IDC_AUX_ESCAPE_TEXT)->setText("1B");
}

TEST(ProjectDialog, SaveAsThenOpenBringsBackEveryControl) {
    TempDir dir;
    const std::string path = dir.File("panel.pcproj");
    Project saved;
    {
        Harness h;
        h.Start();
        // A fresh dialog is untitled and unchanged, so the title is the bare caption.
        EXPECT_EQ(h.Title(), kCaption);
        FillEveryControl(h, dir);
        EXPECT_EQ(h.Title(), "Untitled* - " + kCaption);
        // The snapshot is taken before saving so that the reopened dialog can be compared with
        // exactly what was written.
        saved = h.dlg->CurrentProject();
        h.Choose(path);
        // The chooser takes the path queued just above. The request it records must ask for the
        // pcproj suffix.
        ASSERT_TRUE(h.dlg->OnSaveProjectAs());
        EXPECT_EQ(h.requests.back().defaultSuffix.toStdString(), "pcproj");
        EXPECT_EQ(h.Title(), "panel.pcproj - " + kCaption);
        EXPECT_FALSE(h.dlg->HasUnsavedChanges());
        EXPECT_EQ(h.dlg->FieldText(IDC_STATUS), "Saved project \"panel.pcproj\"");
        EXPECT_EQ(h.dlg->RecentProjects(), std::vector<std::string>{path});
    }
    Harness h;
    h.Start();
    h.Choose(path);
    h.dlg->OnOpenProject();
    // The stream after the check runs only on failure, when `boxes` is non-empty, so front() is
    // valid there.
    EXPECT_TRUE(h.boxes.empty()) << h.boxes.front().text;
    EXPECT_TRUE(SameProject(h.dlg->CurrentProject(), saved));
    EXPECT_EQ(h.dlg->ImageList()->Rows(), saved.images);
    EXPECT_TRUE(h.Button(IDC_RADIO_MPLUS)->isChecked());
    EXPECT_EQ(h.dlg->Type(), ControllerType::MPlus);
    EXPECT_EQ(h.Combo(IDC_PORT)->currentText().toStdString(), "/dev/serial/by-id/usb-test-port0");
    EXPECT_EQ(h.Combo(IDC_BAUD)->currentText().toStdString(), "115200");
    EXPECT_TRUE(h.Button(IDC_SPLASH)->isChecked());
    EXPECT_FALSE(h.Button(IDC_POWER_ON_MACRO)->isChecked());
    EXPECT_EQ(h.Edit(IDC_POWER_ON_MACRO_TEXT)->text().toStdString(), "START");
    EXPECT_EQ(h.Combo(IDC_CONTROL_PORT)->currentText().toStdString(), "COM2");
    // The macro file was checked into the table, as "Add Macro File" does.
    EXPECT_EQ(h.dlg->Ws().macros.fileVersion, 2);
    EXPECT_EQ(h.Title(), "panel.pcproj - " + kCaption);
    EXPECT_EQ(h.dlg->FieldText(IDC_STATUS), "Opened project \"panel.pcproj\"");

    // A change marks the title; undoing it clears the mark again.
    h.Edit(IDC_SPLASH_TEXT)->setText("4");
    // Only the text has changed here; the list and the other settings are untouched.
    EXPECT_EQ(h.Title(), "panel.pcproj* - " + kCaption);
    h.Edit(IDC_SPLASH_TEXT)->setText("3");
    // Typing the saved value back clears the mark, so "changed" means different from the saved
    // content, not merely edited.
    EXPECT_EQ(h.Title(), "panel.pcproj - " + kCaption);

    // Save writes the open file without asking for a name.
    h.Button(IDC_SPLASH)->click();
    // The number of chooser requests is taken before Save; the same number afterwards proves that
    // no chooser opened.
    const size_t asked = h.requests.size();
    ASSERT_TRUE(h.dlg->OnSaveProject());
    EXPECT_EQ(h.requests.size(), asked);
    Project again;
    std::string error;
    // The file is read back without the dialog. Splash was unticked just above, so the saved value
    // must be false.
    ASSERT_TRUE(LoadProjectFile(path, again, error)) << error;
    EXPECT_FALSE(again.extra.splash);
}

// The controller type, port and baud rate alone are no work: an untitled set
// without images, sources or ticked settings is never marked, and Exit does
// not ask to save it. A first image is work.
TEST(ProjectDialog, AnEmptyUntitledSetIsNeverChanged) {
    TempDir dir;
    Harness h;
    h.Start();
    // Controller type, port and baud rate are all changed, and none of them counts as work.
    h.Button(IDC_RADIO_M)->click();
    h.Combo(IDC_PORT)->setEditText("ttyUSB3");
    h.Combo(IDC_BAUD)->setCurrentText("9600");
    EXPECT_FALSE(h.dlg->HasUnsavedChanges());
    EXPECT_EQ(h.Title(), kCaption);
    // Ticking and then unticking the same setting returns the set to unchanged, so the mark
    // follows content, not clicks.
    h.Button(IDC_SPLASH)->click();
    EXPECT_TRUE(h.dlg->HasUnsavedChanges()) << "a ticked setting is work";
    h.Button(IDC_SPLASH)->click();
    EXPECT_FALSE(h.dlg->HasUnsavedChanges());
    h.dlg->ImageList()->InsertRow(-1, dir.Write("x.bmp", SmallBmp()));
    EXPECT_TRUE(h.dlg->HasUnsavedChanges());
}

// What each way of losing the working set does, with and without changes.
TEST(ProjectDialog, TheQuestionComesBeforeChangesAreLostAndOnlyThen) {
    // The one-image .bin and the one-image project built here both replace a two-row list with a
    // single row, which is how `replaced` recognises them below.
    TempDir dir;
    const std::string bin = dir.File("image.bin");
    const std::string project = dir.File("other.pcproj");
    {
        Harness h;
        h.StartAsMPlus();
        h.dlg->ImageList()->InsertRow(-1, dir.Write("x.bmp", SmallBmp()));
        h.Choose(bin);
        h.Button(IDC_SAVE_BIN)->click();
        // Save to .bin runs while Busy, so it has to finish before the project is saved from the
        // same dialog.
        h.WaitIdle();
        h.Choose(project);
        ASSERT_TRUE(h.dlg->OnSaveProjectAs());
    }
    struct Action {
        const char* label;
        std::function<void(Harness&)> run;
        // It happened: the dialog closed, or the working set was replaced.
        std::function<bool(Harness&)> done;
    };
    const auto closed = [](Harness& h) { return !h.dlg->isVisible(); };
    // Every changed harness holds two rows (p and q). Loading the one-image .bin or project leaves
    // one row, so any size other than 2 means the set was replaced.
    const auto replaced = [](Harness& h) { return h.dlg->ImageList()->Rows().size() != 2; };
    const Action actions[] = {
        {"Exit", [](Harness& h) { h.Button(IDC_EXIT)->click(); }, closed},
        {"Esc",
         [](Harness& h) {
             // The Escape key event is delivered straight to the dialog, without any window system
             // input.
             QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(h.dlg.get(), &esc);
         },
         closed},
        {"close box", [](Harness& h) { h.dlg->close(); }, closed},
        {"Load from .bin file",
         [&](Harness& h) {
             h.Choose(bin);
             h.Button(IDC_LOAD_BIN)->click();
         },
         replaced},
        {"a dropped .bin", [&](Harness& h) { h.dlg->AddDroppedFiles({bin}); }, replaced},
        {"Open Project",
         [&](Harness& h) {
             h.Choose(project);
             h.dlg->OnOpenProject();
         },
         replaced},
        {"a dropped project", [&](Harness& h) { h.dlg->AddDroppedFiles({project}); }, replaced},
    };
    // Each action runs three times: unchanged, then changed and answered Cancel, then changed and
    // answered Discard. Each run gets a fresh harness.
    for (const Action& a : actions) {
        SCOPED_TRACE(a.label);
        // Unchanged: at once, no question.
        {
            Harness h;
            h.StartAsMPlus();
            a.run(h);
            EXPECT_EQ(h.Questions(), 0u);
        }
        for (MsgAnswer answer : {MsgAnswer::Cancel, MsgAnswer::Discard}) {
            Harness h;
            h.StartAsMPlus();
            // These files are never written; a row only needs to be in the list to make the set
            // unsaved work.
            h.dlg->ImageList()->InsertRow(-1, dir.File("p.bmp"));
            h.dlg->ImageList()->InsertRow(-1, dir.File("q.bmp"));
            h.answer = answer;
            a.run(h);
            ASSERT_EQ(h.Questions(), 1u);
            EXPECT_EQ(h.boxes.front().text, kQuestion);
            EXPECT_EQ(h.boxes.front().caption, "Panelcast");
            // Cancel must leave the dialog open and the list in place, while Discard must let the
            // action go through.
            EXPECT_EQ(a.done(h), answer == MsgAnswer::Discard);
            if (answer == MsgAnswer::Cancel) {
                EXPECT_EQ(h.dlg->ImageList()->Rows(), (std::vector<std::string>{dir.File("p.bmp"), dir.File("q.bmp")}));
                // The port setting written on exit is absent, which shows Exit stopped before
                // saving its settings.
                EXPECT_TRUE(h.settings.values.find("Port") == h.settings.values.end()) << "Exit went on";
            }
        }
    }
}

TEST(ProjectDialog, SaveInTheQuestionSavesFirstAndAsksForANameWhenThereIsNone) {
    TempDir dir;
    {
        // No name chosen: nothing is saved and the dialog stays.
        Harness h;
        // Save is answered with no name queued. The Save-mode chooser returns nothing, so nothing
        // is written and the dialog stays open.
        h.Start();
        h.dlg->ImageList()->InsertRow(-1, dir.File("p.bmp"));
        h.answer = MsgAnswer::Save;
        h.Button(IDC_EXIT)->click();
        EXPECT_EQ(h.requests.size(), 1u);
        EXPECT_EQ(h.requests[0].mode, FileRequest::Mode::Save);
        EXPECT_TRUE(h.dlg->isVisible());
    }
    Harness h;
    h.Start();
    h.dlg->ImageList()->InsertRow(-1, dir.File("p.bmp"));
    h.answer = MsgAnswer::Save;
    // With a name queued, Save in the question writes the project there first and then lets Exit
    // close the dialog.
    h.Choose(dir.File("named.pcproj"));
    h.Button(IDC_EXIT)->click();
    EXPECT_FALSE(h.dlg->isVisible());
    Project saved;
    std::string error;
    ASSERT_TRUE(LoadProjectFile(dir.File("named.pcproj"), saved, error)) << error;
    EXPECT_EQ(saved.images, std::vector<std::string>{dir.File("p.bmp")});
}

TEST(ProjectDialog, ARefusedProjectLeavesTheWorkingSetAsItWas) {
    TempDir dir;
    // The version is one the dialog refuses, with a message about a newer program.
    const std::string bad = dir.WriteText("bad.pcproj", R"({"format": "panelcast-project", "version": 9})");
    Harness h;
    h.Start();
    h.dlg->ImageList()->InsertRow(-1, dir.File("p.bmp"));
    // Discard answers the question that comes first, so the refusal is the second box.
    h.answer = MsgAnswer::Discard;
    EXPECT_FALSE(h.dlg->OpenProject(bad));
    ASSERT_EQ(h.boxes.size(), 2u);
    EXPECT_EQ(h.boxes[1].caption, "Panelcast");
    EXPECT_NE(h.boxes[1].text.find("newer version of Panelcast"), std::string::npos) << h.boxes[1].text;
    EXPECT_NE(h.boxes[1].text.find(bad), std::string::npos);
    EXPECT_EQ(h.dlg->ImageList()->Rows(), std::vector<std::string>{dir.File("p.bmp")});
    EXPECT_TRUE(h.dlg->HasUnsavedChanges());  // still unsaved: nothing was replaced
    // A refused open leaves the dialog untitled, so a later Save still asks for a name.
    EXPECT_TRUE(h.dlg->ProjectFile().empty());
}

// A header path the project names outside its folder is written there only
// when the user agrees as the project opens; otherwise Save to .bin file
// writes nothing and says why.
TEST(ProjectDialog, AHeaderOutsideTheProjectsFolderIsWrittenOnlyWhenConfirmed) {
    // Two separate temp folders, so the header path really lies outside the project's folder.
    TempDir dir, elsewhere;
    dir.Write("a.bmp", SmallBmp());
    dir.WriteText("m.mac", "#define START\n\"go\"\n#end\n");
    const std::string header = elsewhere.File("m.h");
    // Images and macro file are named relative to the project; the header path is spliced in as an
    // absolute path into the other folder.
    const std::string project = dir.WriteText(
        "p.pcproj", R"({"format": "panelcast-project", "version": 1, "images": ["a.bmp"], "macroFile": "m.mac",
                        "controller": "MPlus", "header": {"write": true, "path": ")" +
                        header + R"("}})");
    // Cancel refuses the header confirmation shown at open, and Ok accepts it.
    for (const MsgAnswer answer : {MsgAnswer::Cancel, MsgAnswer::Ok}) {
        SCOPED_TRACE(answer == MsgAnswer::Ok ? "confirmed" : "refused");
        Harness h;
        // Set before Start; the hook reads the member whenever a box appears, so the order is not
        // essential.
        h.okCancel = answer;
        h.StartAsMPlus();
        ASSERT_TRUE(h.dlg->OpenProject(project));
        // Opening the project shows exactly one box, the OK/Cancel confirmation naming the outside
        // header path.
        ASSERT_EQ(h.boxes.size(), 1u);
        EXPECT_EQ(h.boxes[0].buttons, MsgButtons::OkCancel);
        EXPECT_NE(h.boxes[0].text.find("outside the project's folder:\n" + header), std::string::npos)
            << h.boxes[0].text;
        // Each round uses its own .bin name, so the existence check cannot see the other round's
        // file.
        const std::string bin = dir.File(answer == MsgAnswer::Ok ? "ok.bin" : "no.bin");
        h.Choose(bin);
        h.Button(IDC_SAVE_BIN)->click();
        h.WaitIdle();
        EXPECT_EQ(fs::exists(header), answer == MsgAnswer::Ok);
        EXPECT_EQ(fs::exists(bin), answer == MsgAnswer::Ok);
        if (answer == MsgAnswer::Cancel) {
            // A refused header makes Save to .bin write neither file and add a second box
            // explaining why.
            ASSERT_EQ(h.boxes.size(), 2u);
            EXPECT_NE(h.boxes[1].text.find("lies outside the project's folder"), std::string::npos) << h.boxes[1].text;
        }
    }
}

TEST(ProjectDialog, ABinFileThatEmptiesTheListClosesTheProject) {
    TempDir dir;
    const std::string bin = dir.File("image.bin");
    Harness h;
    h.StartAsMPlus();
    h.dlg->ImageList()->InsertRow(-1, dir.Write("x.bmp", SmallBmp()));
    h.Choose(bin);
    h.Button(IDC_SAVE_BIN)->click();
    h.WaitIdle();
    h.Choose(dir.File("p.pcproj"));
    ASSERT_TRUE(h.dlg->OnSaveProjectAs());
    // The project was just saved, so this load asks no question. It leaves the list empty, as
    // checked next.
    h.Choose(bin);
    h.Button(IDC_LOAD_BIN)->click();
    EXPECT_TRUE(h.dlg->ImageList()->Rows().empty());
    // Save would otherwise write the empty list over the project.
    EXPECT_TRUE(h.dlg->ProjectFile().empty());
    EXPECT_FALSE(h.dlg->HasUnsavedChanges());
    EXPECT_EQ(h.Title(), kCaption);
}

TEST(ProjectDialog, ASuccessfulStoreLeavesTheWorkUnsavedAndTheFocusOnStore) {
    TempDir dir;
    // A simulated controller of model M. Its Path() is typed as the port, and the M radio button
    // below matches that model.
    testing::SimProcess sim({"--model", "M"});
    ASSERT_TRUE(sim.Started());
    Harness h;
    h.Start();
    h.Combo(IDC_PORT)->setEditText(QString::fromStdString(sim.Path()));
    h.Button(IDC_RADIO_M)->click();
    h.dlg->ImageList()->InsertRow(-1, dir.Write("x.bmp", SmallBmp()));
    ASSERT_TRUE(h.dlg->HasUnsavedChanges());
    // Focus is placed on Store before the click so the check at the end shows that a successful
    // store keeps it there.
    h.Button(IDC_STORE)->setFocus();
    h.Button(IDC_STORE)->click();
    h.WaitIdle();
    // rfind with position 0 is a starts-with check on the status text.
    ASSERT_EQ(h.dlg->FieldText(IDC_STATUS).rfind("Programmed ", 0), 0u) << h.dlg->FieldText(IDC_STATUS);
    // The controller holds the image; the list is still saved nowhere.
    EXPECT_TRUE(h.dlg->HasUnsavedChanges());
    EXPECT_EQ(h.Title(), "Untitled* - " + kCaption);
    // Enter now starts the store again rather than pressing Exit.
    EXPECT_EQ(h.dlg->focusWidget(), h.Button(IDC_STORE));
}

}  // namespace
}  // namespace panelcast::app
