// The "Editor" tab: the program source with line numbers and syntax colours,
// the line of the last syntax error marked, and the Save and "Assemble and
// load" commands, which the window carries out.
#pragma once

#include <QPlainTextEdit>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <array>

#include "core/defs.h"
#include "core/problem.h"
#include "present/source_highlight.h"

class QAction;
class QLabel;

namespace zarvik {

// Colours a source through the toolkit-free classifier; the label names come
// from the whole document, so a reference is coloured only when it is defined.
class TSourceHighlighter : public QSyntaxHighlighter {
  Q_OBJECT

 public:
  // Owned by `owner`; it colours the document given to setDocument.
  TSourceHighlighter(const TInstrDefs& defs, QObject* owner);
  // After the definitions changed: the mnemonics are others now.
  void Refresh() { rehighlight(); }
  // Takes the label names of the document; recolours when they changed.
  void UpdateLabels();
  // Takes the label names of `source` without recolouring; true when they
  // changed.
  bool TakeLabels(const QTextDocument& source);
  QTextCharFormat FormatOf(TSourceSpanKind kind) const { return formats_[static_cast<std::size_t>(kind)]; }

 protected:
  void highlightBlock(const QString& text) override;

 private:
  TSourceClassifier classifier_;
  std::vector<std::string> labels_;
  std::array<QTextCharFormat, 5> formats_;
};

// The text editor with a line-number margin.
class TSourceText : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit TSourceText(QWidget* parent = nullptr);
  int MarginWidth() const;
  // Makes room for the line numbers (after the font or line count changed).
  void UpdateMarginWidth() { setViewportMargins(MarginWidth(), 0, 0, 0); }
  void PaintMargin(QPaintEvent* event);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // The tool tip of a marked span: the cause of its problem.
  bool viewportEvent(QEvent* event) override;

 private:
  void UpdateMargin(const QRect& rect, int dy);
  QWidget* margin_ = nullptr;
};

class TEditorPage : public QWidget {
  Q_OBJECT

 public:
  TEditorPage(const TInstrDefs& defs, QWidget* parent = nullptr);

  TSourceText* Text() const { return text_; }
  TSourceHighlighter* Highlighter() const { return highlighter_; }
  QAction* SaveAction() const { return save_; }
  QAction* AssembleAction() const { return assemble_; }
  // The file the text came from or was saved to; empty for a new text.
  const QString& Path() const { return path_; }
  bool Modified() const;
  // The text as it is written to its file: UTF-8 when the file was valid
  // UTF-8 (or new), else one byte per character as it was read.
  QByteArray Bytes() const;

  // Shows the file's text; false (text unchanged) when it cannot be read.
  bool OpenFile(const QString& path, QString* error);
  // Writes the text to `path` (atomically), which becomes the editor's file.
  bool SaveTo(const QString& path, QString* error);
  // Whether another program changed the file since it was read or saved.
  bool ChangedOnDisk() const;
  // Drops the unsaved changes: the file's text again (empty for a new text).
  bool Revert();
  // Puts the cursor on a text line (0-based) and shows it.
  void GoToLine(int line);
  // Marks a text line (0-based) as the line of a syntax error; -1 clears.
  void MarkErrorLine(int line);
  int ErrorLine() const { return errorLine_; }
  // Underlines the load's errors and warnings where they are (file lines and
  // byte columns of Bytes()), with the cause as the tool tip; empty clears.
  void MarkProblems(const TProblems& problems);
  void DefinitionsChanged() { highlighter_->Refresh(); }
  void SetFontSize(int points);

 signals:
  void SaveRequested();
  void AssembleRequested();
  void ModifiedChanged(bool modified);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void ShowPath();
  void UpdateSelections();

  TSourceText* text_ = nullptr;
  TSourceHighlighter* highlighter_ = nullptr;
  QLabel* pathLabel_ = nullptr;
  QAction* save_ = nullptr;
  QAction* assemble_ = nullptr;
  QString path_;
  QByteArray diskDigest_;  // of the file's bytes as last read or saved
  bool utf8_ = true;
  int errorLine_ = -1;
  QList<QTextEdit::ExtraSelection> problemMarks_;
};

}  // namespace zarvik
