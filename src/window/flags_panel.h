// The "Flags" tab: the clip history, the status flags and the MAC flags as
// digits, and "refresh". The fields accept typing; nothing reads them.
#pragma once

#include <QWidget>

#include "session/value_formats.h"

class QLineEdit;

namespace zarvik {

class TFlagsPanel : public QWidget {
  Q_OBJECT

 public:
  explicit TFlagsPanel(QWidget* parent = nullptr);
  void SetTexts(const TFlagTexts& texts);

 signals:
  void RefreshClicked();

 private:
  QLineEdit* clip_[4] = {};     // index as ClipFlags: clip0 current .. clip3
  QLineEdit* mac_[4] = {};      // index as MacFlags: MZf, MSf, MUf, MOf
  QLineEdit* status_[12] = {};  // bit 0 fz .. bit 11 fds
};

}  // namespace zarvik
