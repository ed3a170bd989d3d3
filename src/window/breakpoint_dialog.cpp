/*
 * Edits the three texts of a line's breakpoint rule in a modal dialog and hands them back once the
 * caller's check accepts them. The fields start from the given spec, OK runs the check through the
 * overridden accept, and the caller's spec is overwritten only after the dialog closes as
 * accepted.
 */
#include "window/breakpoint_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "window/dialogs.h"
#include "window/theme.h"

namespace zarvik {

TBreakpointDialog::TBreakpointDialog(int line, const TLineRuleSpec& spec, TRuleCheck check, QWidget* parent)
    : QDialog(parent), check_(std::move(check)) {
  setObjectName(QStringLiteral("BreakpointDialog"));
  setWindowTitle(QStringLiteral("Breakpoint in line %1").arg(line));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  // Builds one labelled row and returns its edit for the member that later reads it. The hint
  // shows only while the field is empty and is not part of the result.
  auto field = [this, form](const char* name, const char* label, const std::string& text, const char* hint) {
    auto* edit = new QLineEdit(QString::fromStdString(text), this);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setPlaceholderText(QString::fromLatin1(hint));
    edit->setMinimumWidth(320);
    form->addRow(QString::fromLatin1(label), edit);
    return edit;
  };
  condition_ = field("condition", "Condition:", spec.Condition, "VI01 == 3 && VF02.x > 1.5");
  hitCondition_ = field("hitCondition", "Hit count:", spec.HitCondition, "5, >= 5, == 5 or % 5");
  logMessage_ = field("logMessage", "Log message:", spec.LogMessage, "VI01 is {VI01} (logs and goes on)");
  layout->addLayout(form);
  problem_ = new QLabel(this);
  problem_->setObjectName(QStringLiteral("problem"));
  TintWidget(problem_, {{QPalette::WindowText, TThemeColor::ProblemText}});
  problem_->setWordWrap(true);
  problem_->hide();
  layout->addWidget(problem_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // accept is virtual, so naming the base method here still runs the override below with its
  // check.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

// Gives the texts as typed, untrimmed. Both the check and the final result read them here, so what
// was checked is what is returned.
TLineRuleSpec TBreakpointDialog::Spec() const {
  return {condition_->text().toStdString(), hitCondition_->text().toStdString(),
          logMessage_->text().toStdString()};
}

// A rule that does not parse keeps the dialog open with the problem shown:
// nothing the user typed is lost.
void TBreakpointDialog::accept() {
  QString error;
  // An empty check function accepts any text. A failing one supplies the message through `error`.
  if (check_ && !check_(Spec(), error)) {
    problem_->setText(error);
    problem_->show();
    return;
  }
  QDialog::accept();
}

// Cancelling returns false and leaves `spec` untouched.
bool RunBreakpointDialog(QWidget* parent, int line, TLineRuleSpec& spec, const TRuleCheck& check) {
  TBreakpointDialog dialog(line, spec, check, parent);
  // A dialog is a window of its own and does not inherit its parent's font by default, so it is
  // copied over.
  if (parent != nullptr) dialog.setFont(parent->font());
  if (dialog.exec() != QDialog::Accepted) return false;
  spec = dialog.Spec();
  return true;
}

bool TWidgetDialogs::EditBreakpoint(int line, TLineRuleSpec& spec, const TRuleCheck& check) {
  return RunBreakpointDialog(parent_, line, spec, check);
}

}  // namespace zarvik
