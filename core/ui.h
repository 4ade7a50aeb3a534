// The seam between the core operations and whatever front end shows them.
//
// Core operations take a `Ui*` where the system talks of an "owner window":
// a null pointer means "report nothing". The Qt dialog implements it with real
// message boxes, the command line prints to stderr, tests record and script it.
#pragma once

#include <cstdint>
#include <string>

namespace panelcast {

enum class MsgIcon { None, Error, Warning, Information };
// OkCancel questions default to Cancel; SaveDiscardCancel is the question
// before unsaved changes are lost (Save, Discard or Cancel; Esc cancels).
enum class MsgButtons { Ok, OkCancel, SaveDiscardCancel };
enum class MsgAnswer { Ok, Cancel, Save, Discard };

// The long steps that report progress.
enum class ProgressStage { Erase, Transfer };

class Ui {
public:
    virtual ~Ui() = default;

    // Shows a modal message box and returns the button the user chose.
    virtual MsgAnswer MessageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                                 MsgButtons buttons) = 0;

    // Replaces the whole text of the Status field.
    virtual void SetStatus(const std::string& text) = 0;

    // Dispatches pending events so the window stays alive during long work.
    // Returns false once the application has been asked to quit.
    virtual bool Pump() = 0;

    // Progress of a long step: `done` of `total` units (erase blocks, data
    // bytes). Front ends draw a bar; the Status texts are unaffected.
    virtual void Progress(ProgressStage stage, uint64_t done, uint64_t total) {
        (void)stage;
        (void)done;
        (void)total;
    }
};

// Passes every call on to `inner`; with none, it is silent and answers a
// question with Cancel. The base of the wrappers that watch a few calls on
// their way through.
class ForwardingUi : public Ui {
public:
    explicit ForwardingUi(Ui* inner) : inner_(inner) {}

    MsgAnswer MessageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                         MsgButtons buttons) override {
        if (inner_) return inner_->MessageBox(text, caption, icon, buttons);
        return buttons == MsgButtons::Ok ? MsgAnswer::Ok : MsgAnswer::Cancel;
    }
    void SetStatus(const std::string& text) override {
        if (inner_) inner_->SetStatus(text);
    }
    bool Pump() override { return inner_ ? inner_->Pump() : true; }
    void Progress(ProgressStage stage, uint64_t done, uint64_t total) override {
        if (inner_) inner_->Progress(stage, done, total);
    }

protected:
    Ui* inner_;
};

// Passes everything on, keeping the last Status text shown, so an operation
// can name where it stopped.
class StatusKeepingUi : public ForwardingUi {
public:
    using ForwardingUi::ForwardingUi;

    void SetStatus(const std::string& text) override {
        status_ = text;
        ForwardingUi::SetStatus(text);
    }
    const std::string& Status() const { return status_; }
    // Forgets the text kept, so a later step's own text can be told apart.
    void ClearStatus() { status_.clear(); }

private:
    std::string status_;
};

// Convenience for the common error box with an OK button.
inline void ShowError(Ui* ui, const std::string& text, const std::string& caption) {
    if (ui) ui->MessageBox(text, caption, MsgIcon::Error, MsgButtons::Ok);
}

}  // namespace panelcast
