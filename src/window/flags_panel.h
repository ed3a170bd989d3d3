// The "Flags" tab: the clip history, the status flags and the MAC flags as
// digits, and "refresh". The fields accept typing; nothing reads them.
#pragma once

#include <QWidget>
#include <optional>

#include "present/value_formats.h"
#include "window/refreshed_view.h"

class QLineEdit;

namespace zarvik {

class TFlagsPanel : public QWidget, public TRefreshedView {
  Q_OBJECT

 public:
  explicit TFlagsPanel(QWidget* parent = nullptr);
  void SetTexts(const TFlagTexts& texts);

  // TRefreshedView: the three flag stores; the digits are made when shown.
  // The flags carry no change marks.
  void Snapshot(const TMachine& machine) override { pending_ = FlagWords(machine); }
  void Publish() override;
  void StepBegun() override {}
  void ClearMarks(const TMachine& /*machine*/) override {}

 signals:
  void RefreshClicked();

 private:
  QLineEdit* clip_[4] = {};     // index as ClipFlags: clip0 current .. clip3
  QLineEdit* mac_[4] = {};      // index as MacFlags: MZf, MSf, MUf, MOf
  QLineEdit* status_[12] = {};  // bit 0 fz .. bit 11 fds
  std::optional<TFlagWords> pending_;
};

}  // namespace zarvik
