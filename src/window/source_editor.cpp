/*
 * Builds the source editor tab: a plain text editor with painted line numbers, syntax colouring,
 * marks for errors and warnings, and the loading and saving of its text. TEditorPage owns the text
 * widget and the highlighter and keeps the file path, the encoding choice and a digest of the
 * file's bytes, which OpenFile and SaveTo update together once they succeed. Edits reach the
 * highlighter through contentsChanged, which recolours the whole text only when the set of labels
 * changed. Cursor moves, new marks and theme changes all end in UpdateSelections, which rebuilds
 * the complete list of extra selections. Save and assemble are only signalled from here.
 */
#include "window/source_editor.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QStringDecoder>
#include <QTextBlock>
#include <QToolBar>
#include <QToolTip>
#include <QVBoxLayout>

#include "window/application.h"
#include "window/icons.h"
#include "window/save_file.h"
#include "window/theme.h"

namespace zarvik {

namespace {

// Lets ChangedOnDisk compare contents by a short SHA-256 value, so the page need not keep a second
// copy of the file's bytes.
QByteArray Digest(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

}  // namespace

namespace {

QTextCharFormat Format(const QColor& color, bool bold = false, bool italic = false) {
  QTextCharFormat format;
  format.setForeground(color);
  if (bold) format.setFontWeight(QFont::Bold);
  format.setFontItalic(italic);
  return format;
}

// The strip that shows the line numbers. It holds no state but the editor pointer and hands
// painting back to the editor, because firstVisibleBlock and the block geometry are protected
// members of QPlainTextEdit.
class TMargin : public QWidget {
 public:
  explicit TMargin(TSourceText* editor) : QWidget(editor), editor_(editor) {}
  QSize sizeHint() const override { return {editor_->MarginWidth(), 0}; }

 protected:
  void paintEvent(QPaintEvent* event) override { editor_->PaintMargin(event); }

 private:
  TSourceText* editor_;
};

}  // namespace

// KeepThemed runs the lambda at once, so the formats are filled before a document is attached, and
// again after each scheme change.
TSourceHighlighter::TSourceHighlighter(const TInstrDefs& defs, QObject* owner)
    : QSyntaxHighlighter(owner), classifier_(defs) {
  // The formats follow the scheme; the text is coloured again with them.
  KeepThemed(this, [this] {
    // The kind is used as an unchecked index into formats_, here and in FormatOf. A new span kind
    // therefore needs both a larger array and a call below.
    auto set = [this](TSourceSpanKind kind, TThemeColor color, bool bold = false, bool italic = false) {
      formats_[static_cast<std::size_t>(kind)] = Format(ThemeColor(color), bold, italic);
    };
    set(TSourceSpanKind::Mnemonic, TThemeColor::SyntaxMnemonic, true);
    set(TSourceSpanKind::Register, TThemeColor::SyntaxRegister);
    set(TSourceSpanKind::Label, TThemeColor::Label, true);
    set(TSourceSpanKind::Comment, TThemeColor::DimText, false, true);
    set(TSourceSpanKind::Number, TThemeColor::SyntaxNumber);
    // No document is attached during construction or while the page is hidden; the new formats are
    // then used at the next attach.
    if (document() != nullptr) rehighlight();
  });
}

// Runs on each change of the text. With no document attached the labels are not even collected, so
// labels_ may lag behind until showEvent calls TakeLabels itself.
void TSourceHighlighter::UpdateLabels() {
  if (document() != nullptr && TakeLabels(*document())) rehighlight();
}

bool TSourceHighlighter::TakeLabels(const QTextDocument& source) {
  std::vector<std::string> labels = SourceLabels(source.toPlainText().toStdString());
  // Equal lists end here, which spares a full recolouring for edits that touch no label. The
  // comparison includes the order, so swapping two labels counts as a change.
  if (labels == labels_) return false;
  labels_ = std::move(labels);
  classifier_.SetLabels(labels_);
  return true;
}

void TSourceHighlighter::highlightBlock(const QString& text) {
  // One byte per character, so the spans' offsets are the text's positions.
  const QByteArray bytes = text.toLatin1();
  // The classifier sees one block at a time; what it knows of labels elsewhere in the document
  // comes from the last SetLabels.
  for (const TSourceSpan& span : classifier_.Classify(std::string_view(bytes.constData(), bytes.size()))) {
    setFormat(span.Start, span.Length, FormatOf(span.Kind));
  }
}

TSourceText::TSourceText(QWidget* parent) : QPlainTextEdit(parent), margin_(new TMargin(this)) {
  // A line count that gains a digit needs a wider margin, for example on going from 999 to 1000
  // lines.
  connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { UpdateMarginWidth(); });
  connect(this, &QPlainTextEdit::updateRequest, this, &TSourceText::UpdateMargin);
  UpdateMarginWidth();
}

// Collects the causes of all problem marks under the mouse, one per line, so overlapping problems
// are shown together. Other events go to the base class.
bool TSourceText::viewportEvent(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QPlainTextEdit::viewportEvent(event);
  const auto* help = static_cast<QHelpEvent*>(event);
  const int at = cursorForPosition(help->pos()).position();
  QString tip;
  for (const QTextEdit::ExtraSelection& mark : extraSelections()) {
    const QString cause = mark.format.toolTip();
    // Full-width marks are passed over: their cursors select nothing, so the range test below
    // would not describe the coloured line.
    if (cause.isEmpty() || mark.format.property(QTextFormat::FullWidthSelection).toBool()) continue;
    if (at < mark.cursor.selectionStart() || at > mark.cursor.selectionEnd()) continue;
    tip += (tip.isEmpty() ? QString() : QStringLiteral("\n")) + cause;
  }
  if (tip.isEmpty()) {
    QToolTip::hideText();
    // An ignored tool tip event hides an old tip, yet the function still returns true, so the base
    // class does not handle it.
    event->ignore();
  } else {
    QToolTip::showText(help->globalPos(), tip, viewport());
  }
  return true;
}

int TSourceText::MarginWidth() const {
  int digits = 1;
  // Counts decimal digits by repeated division: 1200 gives 120, 12 and 1, so digits ends at 4. The
  // minimum of three below keeps the width steady up to 999 lines.
  for (int count = std::max(1, blockCount()); count >= 10; count /= 10) ++digits;
  return 12 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * std::max(3, digits);
}

// Follows the viewport: a scroll moves the painted numbers by the same dy, and any other update
// repaints the same rows over the full margin width, whatever the horizontal extent of rect.
void TSourceText::UpdateMargin(const QRect& rect, int dy) {
  if (dy != 0) {
    margin_->scroll(0, dy);
  } else {
    margin_->update(0, rect.y(), margin_->width(), rect.height());
  }
}

void TSourceText::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  const QRect area = contentsRect();
  // The margin lies in the room that setViewportMargins keeps free at the left of the viewport, so
  // both take their width from MarginWidth.
  margin_->setGeometry(QRect(area.left(), area.top(), MarginWidth(), area.height()));
}

// Walks the blocks from the first visible one, adding up their heights, and stops below the area
// to repaint. The editor's own font and content offset keep each number level with its line.
void TSourceText::PaintMargin(QPaintEvent* event) {
  QPainter painter(margin_);
  painter.fillRect(event->rect(), ThemeColor(TThemeColor::Window));
  painter.setPen(ThemeColor(TThemeColor::DimText));
  painter.setFont(font());
  QTextBlock block = firstVisibleBlock();
  int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
  const int height = fontMetrics().height();
  while (block.isValid() && top <= event->rect().bottom()) {
    // A hidden block gets no number but is still counted, as the numbers come from blockNumber.
    if (block.isVisible()) {
      painter.drawText(0, top, margin_->width() - 6, height, Qt::AlignRight | Qt::AlignVCenter,
                       QString::number(block.blockNumber() + 1));
    }
    top += qRound(blockBoundingRect(block).height());
    block = block.next();
  }
}

TEditorPage::TEditorPage(const TInstrDefs& defs, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);

  auto* bar = new QToolBar(this);
  bar->setObjectName(QStringLiteral("EditorBar"));
  bar->setIconSize(QSize(16, 16));
  bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  save_ = new QAction(MakeIcon(TIconKind::Save), QStringLiteral("Save"), this);
  save_->setObjectName(QStringLiteral("editorSave"));
  save_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  save_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  save_->setToolTip(QStringLiteral("Save the source (Ctrl+S)"));
  assemble_ = new QAction(MakeIcon(TIconKind::Run), QStringLiteral("Assemble and load"), this);
  assemble_->setObjectName(QStringLiteral("editorAssemble"));
  assemble_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
  assemble_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  assemble_->setToolTip(QStringLiteral("Save, then load the program (Ctrl+B)"));
  bar->addAction(save_);
  bar->addAction(assemble_);
  // The shortcuts work only within widgets that carry the action and their children. Adding the
  // actions to the page as well makes them work while the text has the focus, not just the tool
  // bar.
  addAction(save_);
  addAction(assemble_);
  pathLabel_ = new QLabel(this);
  pathLabel_->setObjectName(QStringLiteral("editorPath"));
  pathLabel_->setContentsMargins(8, 0, 4, 0);
  bar->addWidget(pathLabel_);
  layout->addWidget(bar);
  connect(save_, &QAction::triggered, this, &TEditorPage::SaveRequested);
  connect(assemble_, &QAction::triggered, this, &TEditorPage::AssembleRequested);

  text_ = new TSourceText(this);
  text_->setObjectName(QStringLiteral("editor"));
  text_->setFont(MonospaceFont());
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  text_->setFrameShape(QFrame::NoFrame);
  // The tab stop is in pixels, eight spaces wide in the current font, so SetFontSize has to
  // compute it again.
  text_->setTabStopDistance(text_->fontMetrics().horizontalAdvance(QLatin1Char(' ')) * 8);
  layout->addWidget(text_, 1);
  // Attached while the page is shown (showEvent): a load into the hidden
  // editor then costs no colouring.
  highlighter_ = new TSourceHighlighter(defs, this);

  connect(text_->document(), &QTextDocument::modificationChanged, this, &TEditorPage::ModifiedChanged);
  connect(text_->document(), &QTextDocument::contentsChanged, this, [this] { highlighter_->UpdateLabels(); });
  connect(text_, &QPlainTextEdit::cursorPositionChanged, this, [this] { UpdateSelections(); });
  ShowPath();
  // This calls UpdateSelections immediately, so text_ must exist by now; later calls renew the
  // mark colours. The problem marks keep the underline colours they were made with.
  KeepThemed(this, [this] { UpdateSelections(); });
}

void TEditorPage::showEvent(QShowEvent* event) {
  if (highlighter_->document() == nullptr) {
    // Labels first, so that attaching colours the whole text once.
    highlighter_->TakeLabels(*text_->document());
    highlighter_->setDocument(text_->document());
  }
  QWidget::showEvent(event);
}

void TEditorPage::hideEvent(QHideEvent* event) {
  // Detached, the highlighter ignores edits and loads; the next showEvent takes the labels and
  // colours the text again.
  highlighter_->setDocument(nullptr);
  QWidget::hideEvent(event);
}

bool TEditorPage::Modified() const { return text_->document()->isModified(); }

QByteArray TEditorPage::Bytes() const {
  const QString text = text_->toPlainText();
  return utf8_ ? text.toUtf8() : text.toLatin1();
}

// An unreadable file returns before any member changes, so the old text, path and digest stay
// together. `error` may be null.
bool TEditorPage::OpenFile(const QString& path, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    if (error != nullptr) *error = file.errorString();
    return false;
  }
  const QByteArray bytes = file.readAll();
  // Bytes that are no UTF-8 are kept one per character, so that a save
  // writes them back unchanged.
  QStringDecoder decoder(QStringDecoder::Utf8);
  const QString text = decoder.decode(bytes);
  // Valid only after the decoding, which the conversion to QString above carries out. Bytes()
  // later uses this flag to encode the text the same way.
  utf8_ = !decoder.hasError();
  text_->setPlainText(utf8_ ? text : QString::fromLatin1(bytes));
  text_->document()->setModified(false);
  path_ = path;
  // The digest is of the bytes read, not of Bytes(), as it stands for what is on disk.
  diskDigest_ = Digest(bytes);
  errorLine_ = -1;
  ShowPath();
  UpdateSelections();
  return true;
}

// The same byte array is written and digested, so ChangedOnDisk compares with exactly what was
// saved. On failure the path, the digest and the modified state stay as they were.
bool TEditorPage::SaveTo(const QString& path, QString* error) {
  const QByteArray bytes = Bytes();
  QString reason;
  if (!SaveFileAtomically(path, bytes, reason)) {
    if (error != nullptr) *error = reason;
    return false;
  }
  path_ = path;
  diskDigest_ = Digest(bytes);
  text_->document()->setModified(false);
  ShowPath();
  return true;
}

bool TEditorPage::ChangedOnDisk() const {
  if (path_.isEmpty()) return false;
  QFile file(path_);
  // A file that went away is written anew; nothing of another's is lost.
  if (!file.open(QIODevice::ReadOnly)) return false;
  // Compares contents, not times: a file rewritten with the same bytes counts as unchanged.
  return Digest(file.readAll()) != diskDigest_;
}

// With a path this reads the file again, so it also brings in what another program wrote
// meanwhile. It returns false and keeps the edited text when the file cannot be read.
bool TEditorPage::Revert() {
  if (path_.isEmpty()) {
    text_->clear();
    text_->document()->setModified(false);
    return true;
  }
  return OpenFile(path_, nullptr);
}

// A negative line goes to the first one; a line past the end leaves the cursor and the focus
// alone.
void TEditorPage::GoToLine(int line) {
  const QTextBlock block = text_->document()->findBlockByNumber(std::max(0, line));
  if (!block.isValid()) return;
  QTextCursor cursor(block);
  text_->setTextCursor(cursor);
  text_->centerCursor();
  text_->setFocus();
}

void TEditorPage::MarkErrorLine(int line) {
  // Kept as a number and looked up at each UpdateSelections, so it does not move with edits above
  // it, unlike the problem marks, whose cursors follow the text.
  errorLine_ = line;
  UpdateSelections();
}

// Replaces all earlier problem marks. Lines and columns count from 1 here, while blocks and
// MarkErrorLine count from 0; problems without a line in the text are skipped.
void TEditorPage::MarkProblems(const TProblems& problems) {
  problemMarks_.clear();
  const QByteArray bytes = Bytes();
  QList<QByteArray> lines = bytes.split('\n');
  for (const TProblem& problem : problems) {
    if (problem.Line < 1 || problem.Line > lines.size()) continue;
    const QTextBlock block = text_->document()->findBlockByNumber(problem.Line - 1);
    if (!block.isValid()) continue;
    // Byte columns of the file line, as characters of the block.
    const QByteArray& line = lines[problem.Line - 1];
    // Example for a line that starts with a two-byte letter and a space, then "add" at column 4
    // with length 3: the bytes are 3 to 6, and decoding the text before each gives characters 2 to
    // 5.
    const int startByte = std::clamp(problem.Column - 1, 0, static_cast<int>(line.size()));
    const int endByte = std::clamp(startByte + std::max(problem.Length, 1), 0, static_cast<int>(line.size()));
    const int start = static_cast<int>(QString::fromUtf8(line.left(startByte)).size());
    int end = static_cast<int>(QString::fromUtf8(line.left(endByte)).size());
    // A mark covers at least one character, even where the problem sits at the end of the line.
    if (end <= start) end = start + 1;
    QTextEdit::ExtraSelection mark;
    mark.format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
    mark.format.setUnderlineColor(problem.Severity == TSeverity::Error
                                      ? ThemeColor(TThemeColor::ErrorMark)
                                      : ThemeColor(TThemeColor::WarningMark));
    mark.format.setToolTip(
        QString::fromStdString(std::string(SeverityName(problem.Severity)) + ": " + problem.Cause));
    mark.cursor = QTextCursor(block);
    // The block's length includes its separator, which is taken off here.
    const int length = std::max(0, block.length() - 1);
    mark.cursor.setPosition(block.position() + std::min(start, length));
    mark.cursor.setPosition(block.position() + std::min(end, std::max(length, start + 1)),
                            QTextCursor::KeepAnchor);
    problemMarks_ << mark;
  }
  UpdateSelections();
}

void TEditorPage::SetFontSize(int points) {
  QFont font = text_->font();
  font.setPointSize(points);
  text_->setFont(font);
  // The tab stop and the margin are measured with the font, so both follow after setFont.
  text_->setTabStopDistance(text_->fontMetrics().horizontalAdvance(QLatin1Char(' ')) * 8);
  text_->UpdateMarginWidth();
}

void TEditorPage::ShowPath() {
  pathLabel_->setText(path_.isEmpty() ? QStringLiteral("(new source)") : QDir::toNativeSeparators(path_));
}

// The cursor's line softly, the error line strongly; both across the width.
void TEditorPage::UpdateSelections() {
  // setExtraSelections replaces the whole list, so the cursor line, the error line and the problem
  // marks are put together anew each time.
  QList<QTextEdit::ExtraSelection> selections;
  QTextEdit::ExtraSelection cursorLine;
  cursorLine.format.setBackground(ThemeColor(TThemeColor::EditorCursorLine));
  cursorLine.format.setProperty(QTextFormat::FullWidthSelection, true);
  cursorLine.cursor = text_->textCursor();
  // Works on a copy of the cursor: the user's selection stays, and only the line of the cursor is
  // tinted.
  cursorLine.cursor.clearSelection();
  selections << cursorLine;
  if (errorLine_ >= 0) {
    const QTextBlock block = text_->document()->findBlockByNumber(errorLine_);
    if (block.isValid()) {
      QTextEdit::ExtraSelection error;
      error.format.setBackground(ThemeColor(TThemeColor::EditorErrorLine));
      error.format.setProperty(QTextFormat::FullWidthSelection, true);
      error.format.setToolTip(QStringLiteral("Syntax error"));
      error.cursor = QTextCursor(block);
      selections << error;
    }
  }
  selections << problemMarks_;
  text_->setExtraSelections(selections);
}

}  // namespace zarvik
