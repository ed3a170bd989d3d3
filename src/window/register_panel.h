// The "Reg Detail" tab: the register selector, the lane fields, the timing
// fields, the format options and "Refresh". It shows texts it is given and
// reports what the user does; the window decides what happens.
#pragma once

#include <QPalette>
#include <QWidget>
#include <array>

#include "session/register_edit.h"
#include "session/value_formats.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace zarvik {

class TRegisterPanel : public QWidget {
  Q_OBJECT

 public:
  explicit TRegisterPanel(QWidget* parent = nullptr);

  // Slot of the chosen entry; -1 while nothing is chosen.
  int SelectedSlot() const;
  TRegisterFormat Format() const;
  // Checks the option of `format`, as the user's click would.
  void SetFormat(TRegisterFormat format);
  void SetFields(const TRegisterFields& fields);
  // Marks the lanes that the last step changed (bold on a tint); a lane
  // field also carries the property "changed".
  void MarkChangedLanes(const std::array<bool, 4>& changed);
  bool LaneMarked(int lane) const { return lane >= 0 && lane < 4 && marked_[lane]; }
  // Empties a lane field and gives it the focus back.
  void ClearLane(int lane);
  void MarkLaneUnchanged(int lane);
  bool SelectEntry(const QString& entry);

 signals:
  void SelectionChanged();
  void RefreshClicked();
  // A lane field lost the focus to another control after the user changed
  // its text.
  void LaneLeft(int lane, const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QComboBox* selector_ = nullptr;
  QLineEdit* lanes_[4] = {};
  QLineEdit* stall_ = nullptr;
  QLineEdit* lastRead_ = nullptr;
  QLineEdit* lastWrite_ = nullptr;
  QRadioButton* formats_[kRegisterFormatCount] = {};
  TRegisterFormat format_ = TRegisterFormat::FloatingPoint;
  QPushButton* refresh_ = nullptr;
  QPalette lanePalette_;
  bool marked_[4] = {};
};

}  // namespace zarvik
