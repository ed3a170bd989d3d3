// The breakpoint dialog of the code view's menu: a line's condition, hit
// count and log message, checked by the session before the dialog closes.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

#include "debugger/stop_rules.h"

class QLabel;
class QLineEdit;

namespace zarvik {

// Checks a rule; false with the problem in `error`.
using TRuleCheck = std::function<bool(const TLineRuleSpec& spec, QString& error)>;

class TBreakpointDialog : public QDialog {
  Q_OBJECT

 public:
  TBreakpointDialog(int line, const TLineRuleSpec& spec, TRuleCheck check, QWidget* parent = nullptr);
  TLineRuleSpec Spec() const;
  void accept() override;

 private:
  QLineEdit* condition_ = nullptr;
  QLineEdit* hitCondition_ = nullptr;
  QLineEdit* logMessage_ = nullptr;
  QLabel* problem_ = nullptr;
  TRuleCheck check_;
};

// The real dialog, modal on `parent`; true when the user confirmed a rule
// that passed the check, which `spec` then holds.
bool RunBreakpointDialog(QWidget* parent, int line, TLineRuleSpec& spec, const TRuleCheck& check);

}  // namespace zarvik
