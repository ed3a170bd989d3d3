// The "Reg Detail" tab: the register selector, the lane fields, the timing
// fields, the format options and "Refresh". It shows texts it is given and
// reports what the user does; the window decides what happens.
#pragma once

#include <QPalette>
#include <QWidget>
#include <array>

#include "core/machine.h"
#include "present/register_edit.h"
#include "present/value_formats.h"
#include "window/refreshed_view.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace zarvik {

class TRegisterPanel : public QWidget, public TRefreshedView {
  Q_OBJECT

 public:
  explicit TRegisterPanel(QWidget* parent = nullptr);

  // Slot of the chosen entry; -1 while nothing is chosen.
  int SelectedSlot() const;
  TRegisterFormat Format() const;
  // Checks the option of `format`, as the user's click would.
  void SetFormat(TRegisterFormat format);
  void SetFields(const TRegisterFields& fields);

  // TRefreshedView: the selected register with its countdown, and the lanes
  // of every register for the marks. A lane field that the last step changed
  // is marked (bold on a tint) and carries the property "changed".
  void Snapshot(const TMachine& machine) override;
  void Publish() override;
  void StepBegun() override { stepped_ = true; }
  void ClearMarks(const TMachine& machine) override;
  // The user wrote register `slot`: it is no change of a step.
  void NoteWritten(const TMachine& machine, int slot);
  // Hands a lane field's typed text on (LaneLeft) as leaving it would.
  void CommitPendingEdit();

  bool LaneMarked(int lane) const { return lane >= 0 && lane < 4 && marked_[lane]; }
  // Empties a lane field and gives it the focus back.
  void ClearLane(int lane);
  void MarkLaneUnchanged(int lane);
  bool SelectEntry(const QString& entry);
  QString SelectedEntry() const;
  // A refused lane keeps its typed text and takes the focus back.
  void KeepTypedLane(int lane);

 signals:
  void SelectionChanged();
  void RefreshClicked();
  // The user chose another format option.
  void FormatChanged();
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
  bool marked_[4] = {};
  void MarkChangedLanes(const std::array<bool, 4>& changed);

  using TLaneCopy = std::array<std::array<uint32_t, 4>, kRegisterCount>;
  static void CopyLanes(TLaneCopy& copy, const TMachine& machine);
  struct TShown {
    TRegister Reg;
    int Slot = -1;
    int32_t Stall = 0;
  };
  TShown shown_;
  bool pending_ = false;
  TLaneCopy now_{};     // every register's lanes at the last refresh
  TLaneCopy base_{};    // what the last step left
  TLaneCopy before_{};  // what the marked step(s) began from
  bool stepped_ = false;
  bool marking_ = false;
};

}  // namespace zarvik
