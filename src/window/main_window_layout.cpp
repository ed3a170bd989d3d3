// The window's layout: the tool bar, the tabs of the three areas, the status
// bar, the fonts of the views, and the sizes kept between sessions.
#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextCursor>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "window/application.h"
#include "window/bottlenecks_page.h"
#include "window/code_table.h"
#include "window/column_fit.h"
#include "window/fast_grids.h"
#include "window/find_bar.h"
#include "window/flags_panel.h"
#include "window/font_scale.h"
#include "window/icons.h"
#include "window/log_view.h"
#include "window/main_window.h"
#include "window/memory_table.h"
#include "window/profile_table.h"
#include "window/register_panel.h"
#include "window/source_editor.h"
#include "window/theme.h"
#include "window/timeline_view.h"
#include "window/watch_page.h"

namespace zarvik {

namespace {

// A softer selection, so that the current-line colour still shows through.
void SoftSelection(QWidget* view) {
  TintWidget(view, {{QPalette::Highlight, TThemeColor::SoftSelection},
                    {QPalette::HighlightedText, TThemeColor::SoftSelectionText}});
}

// The grid lines in the theme's colour (a style sheet: the style draws them).
void KeepGridLines(QTableView* view) {
  // The colour is read inside the callback, so each run of it builds the style sheet from the
  // colour ThemeColor() gives at that time. A string made outside and captured would hold on to
  // one colour.
  KeepThemed(view, [view] {
    view->setStyleSheet(
        QStringLiteral("QTableView { gridline-color: %1; }").arg(ThemeColor(TThemeColor::GridLine).name()));
  });
}

// setWidget() makes the area the owner of `content`; the area itself has no parent until the
// caller hands it to a tab widget. Without setWidgetResizable() the content would keep its own
// size instead of filling the page.
QScrollArea* Scrolled(QWidget* content) {
  auto* area = new QScrollArea;
  area->setWidget(content);
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  return area;
}

void SetRowHeight(QTableView* table) {
  // Fixed rows cannot be dragged to another height, so the height set in code holds.
  // BottomPanelHeight() counts on that when it takes four times the header's default section size.
  table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  FitRowsToFont(table);
}

// The hint of a command and its key, as its tool tip.
void ShowShortcutInToolTip(QAction* action) {
  // A command without a key keeps its plain hint, and so do the separators that BuildActions()
  // passes in with the tool bar's actions. With a key, "Run" becomes "Run (F5)".
  if (action->shortcut().isEmpty()) return;
  action->setToolTip(
      QStringLiteral("%1 (%2)").arg(action->text(), action->shortcut().toString(QKeySequence::NativeText)));
}

// The drawn mark and breakpoint columns: as wide as a row is high.
void FitMarkColumns(QTableView* code) {
  // The lower bound keeps the drawn marks visible with small fonts: a font height of 13 gives
  // max(18, 17) = 18 pixels, a height of 20 gives 24.
  const int width = std::max(18, code->fontMetrics().height() + 4);
  code->setColumnWidth(TCodeView::kColumnMarker, width);
  code->setColumnWidth(TCodeView::kColumnBreakpoint, width);
}

// RestoreLayout() and SaveLayout() both open the store here, which keeps them on the same
// organisation and application name. QSettings cannot be copied; returning the temporary directly
// works because no copy is made.
QSettings LayoutStore() { return QSettings(QStringLiteral("Zarvik"), QStringLiteral("Zarvik")); }

// The central area's margins: left and right, top and bottom (BuildLayout).
constexpr int kCentralSideMargins = 4 + 4;
// Both margin constants repeat the numbers given to setContentsMargins() in BuildLayout().
// PlacePanels() subtracts them from the window's size, so a change in one place needs the same
// change in the other.
constexpr int kCentralEndMargins = 2 + 4;

// The width of a tab bar with every title whole (its scroll arrows hidden).
int WholeTabBarWidth(const QTabWidget* tabs) { return tabs->tabBar()->sizeHint().width(); }

// Moves the handle of a row of two panes no further than lets the tab bars
// of both (`firstBar` and `secondBar` wide) be whole.
void KeepBothWhole(QSplitter* row, int firstBar, int secondBar) {
  // sizes() leaves the handle out, so the total is what the two panes share. With bars of 600 and
  // 300 and panes {550, 450}, the second pane is clamped to 300..400 and the result is {600, 400}.
  // A row with one pane, or one whose bars are whole already, is left as it is.
  const QList<int> sizes = row->sizes();
  if (sizes.size() != 2 || (sizes[0] >= firstBar && sizes[1] >= secondBar)) return;
  const int total = sizes[0] + sizes[1];
  // The inner max keeps the clamp's upper bound from falling below its lower one, which std::clamp
  // does not allow. When the two bars do not fit together, the second pane gets its full bar and
  // the first takes what is left.
  const int second = std::clamp(sizes[1], secondBar, std::max(secondBar, total - firstBar));
  row->setSizes({total - second, second});
}

}  // namespace

// Creates the tool bar's commands and those reached only by key or menu, then ties them to their
// handlers. Shortcuts are set before the tool tips are written, and the buttons get their menus
// last, when the tool bar has made a widget for each action.
void TMainWindow::BuildActions() {
  auto* bar = new QToolBar(QStringLiteral("Tools"), this);
  // ApplyFontSize() and PlacePanels() find the bar by this name. Under another name its icons
  // would stop growing with the font and its height would be left out of the panels' sizes.
  bar->setObjectName(QStringLiteral("ToolBar1"));
  bar->setMovable(false);
  bar->setFloatable(false);
  bar->setIconSize(QSize(20, 20));
  bar->setContextMenuPolicy(Qt::PreventContextMenu);
  addToolBar(Qt::TopToolBarArea, bar);

  // Adds one command to the bar. The hint serves as both the action's text and its tool tip, and
  // `enabled` is only the state at the start.
  auto add = [this, bar](const char* name, const char* hint, TIconKind icon, bool enabled) {
    auto* action = new QAction(MakeIcon(icon), QString::fromLatin1(hint), this);
    action->setObjectName(QString::fromLatin1(name));
    action->setToolTip(QString::fromLatin1(hint));
    action->setEnabled(enabled);
    bar->addAction(action);
    // The tool bar makes the button itself when the action is added, so it can be named only
    // afterwards. Action and button share the name, and a search by name therefore has to give the
    // type as well.
    if (QWidget* button = bar->widgetForAction(action)) button->setObjectName(QString::fromLatin1(name));
    return action;
  };
  bar->addSeparator();
  // The last argument is the state before a program is loaded: loading, saving memory, settings,
  // help and exit can be used at once, while saving code, reset, restart, stepping and running
  // start disabled.
  loadAction_ = add("ToolButton1", "Load Code File", TIconKind::LoadCode, true);
  loadMemoryAction_ = add("ToolButton2", "Load Memory File", TIconKind::LoadMemory, true);
  saveMemoryAction_ = add("savememorybtn", "Save memory", TIconKind::SaveMemory, true);
  saveAction_ = add("savebtn", "Save code", TIconKind::Save, false);
  resetAction_ = add("resetbtn", "Reset", TIconKind::Reset, false);
  bar->addSeparator();
  restartAction_ = add("restartbtn", "Restart", TIconKind::Restart, false);
  stepBackAction_ = add("stepbackbtn", "Step back", TIconKind::StepBack, false);
  stepAction_ = add("stepbtn", "1 Step", TIconKind::Step, false);
  runAction_ = add("runbtn", "Run", TIconKind::Run, false);
  bar->addSeparator();
  settingsAction_ = add("ToolButton11", "Settings", TIconKind::Settings, true);
  helpAction_ = add("ToolButton12", "Help", TIconKind::Help, true);
  bar->addSeparator();
  exitAction_ = add("ToolButton14", "Exit", TIconKind::Exit, true);

  loadAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  restartAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  stepAction_->setShortcut(QKeySequence(Qt::Key_F10));
  stepBackAction_->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10));
  runAction_->setShortcut(QKeySequence(Qt::Key_F5));
  // Runs after the setShortcut() calls above, because the tip is made from the key the action has
  // at this moment. A shortcut given to a tool bar action further down would not show in its tip.
  for (QAction* action : bar->actions()) ShowShortcutInToolTip(action);
  breakpointAction_ = new QAction(QStringLiteral("Toggle breakpoint"), this);
  breakpointAction_->setObjectName(QStringLiteral("togglebreakpoint"));
  breakpointAction_->setShortcut(QKeySequence(Qt::Key_F9));
  // This command has no button, and a QAction's shortcut works only through a widget that holds
  // the action. Adding it to the window makes F9 work; the same goes for the other actions below
  // that are not on the bar.
  addAction(breakpointAction_);
  goToAddressAction_ = new QAction(QStringLiteral("Go to address..."), this);
  goToAddressAction_->setObjectName(QStringLiteral("gotoaddress"));
  goToAddressAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
  addAction(goToAddressAction_);
  shortcutsAction_ = new QAction(QStringLiteral("Keyboard shortcuts"), this);
  shortcutsAction_->setObjectName(QStringLiteral("shortcuts"));
  shortcutsAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F1));
  addAction(shortcutsAction_);
  ShowShortcutInToolTip(shortcutsAction_);
  findAction_ = new QAction(QStringLiteral("Find..."), this);
  findAction_->setObjectName(QStringLiteral("find"));
  // The standard key follows the platform's own choice for Find, unlike the fixed keys of the
  // other commands.
  findAction_->setShortcut(QKeySequence::Find);
  addAction(findAction_);
  findNextAction_ = new QAction(QStringLiteral("Find next"), this);
  findNextAction_->setObjectName(QStringLiteral("findnext"));
  findNextAction_->setShortcut(QKeySequence(Qt::Key_F3));
  addAction(findNextAction_);
  findPreviousAction_ = new QAction(QStringLiteral("Find previous"), this);
  findPreviousAction_->setObjectName(QStringLiteral("findprevious"));
  findPreviousAction_->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
  addAction(findPreviousAction_);
  // The three lambdas read findBar_ when the command is triggered, not now. The bar may therefore
  // be created later, in BuildLayout(), as long as it exists before the user can press a key.
  connect(findAction_, &QAction::triggered, this, [this] { findBar_->Open(); });
  connect(findNextAction_, &QAction::triggered, this, [this] { findBar_->Next(); });
  connect(findPreviousAction_, &QAction::triggered, this, [this] { findBar_->Previous(); });

  Connect(loadAction_, &TMainWindow::ToolButton1Click);
  Connect(loadMemoryAction_, &TMainWindow::ToolButton2Click);
  Connect(saveMemoryAction_, &TMainWindow::saveMemoryClick);
  Connect(stepBackAction_, &TMainWindow::stepBackClick);
  Connect(settingsAction_, &TMainWindow::ToolButton11Click);
  Connect(saveAction_, &TMainWindow::savebtnClick);
  Connect(resetAction_, &TMainWindow::resetbtnClick);
  Connect(restartAction_, &TMainWindow::restartbtnClick);
  Connect(stepAction_, &TMainWindow::stepbtnClick);
  Connect(runAction_, &TMainWindow::runbtnClick);
  Connect(helpAction_, &TMainWindow::ToolButton12Click);
  Connect(exitAction_, &TMainWindow::ToolButton14Click);
  Connect(breakpointAction_, &TMainWindow::codeMouseDown);
  Connect(goToAddressAction_, &TMainWindow::GoToAddressClick);
  Connect(shortcutsAction_, &TMainWindow::ShortcutsClick);

  // The load button's menu: the recent program files.
  recentMenu_ = new QMenu(QStringLiteral("Recent"), this);
  recentMenu_->setObjectName(QStringLiteral("recentMenu"));
  if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(loadAction_))) {
    button->setMenu(recentMenu_);
    // With MenuButtonPopup a click on the button still triggers the load command; only the arrow
    // beside it opens the recent files. InstantPopup would take the plain click away.
    button->setPopupMode(QToolButton::MenuButtonPopup);
  }
  // The help button's menu: the list of shortcuts.
  auto* helpMenu = new QMenu(QStringLiteral("Help"), this);
  helpMenu->setObjectName(QStringLiteral("helpMenu"));
  // The menu shows the same QAction that the window holds, so its text, key and enabled state need
  // to be kept in one place only.
  helpMenu->addAction(shortcutsAction_);
  if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(helpAction_))) {
    button->setMenu(helpMenu);
    button->setPopupMode(QToolButton::MenuButtonPopup);
  }
}

// The code view's context menu "pop1". Edit Line and Help on topic also have
// keys of their own.
void TMainWindow::BuildCodeMenu() {
  // Builds the menu once; ShowCodeMenu() is called for each request with the position asked for.
  // The menu is a child of the window, which deletes it.
  codeMenu_ = new QMenu(this);
  codeMenu_->setObjectName(QStringLiteral("pop1"));
  toogleAction_ = codeMenu_->addAction(QStringLiteral("Toogle Break Point"));
  toogleAction_->setObjectName(QStringLiteral("TooglePoint"));
  editLineAction_ = codeMenu_->addAction(QStringLiteral("Edit Line ..."));
  editLineAction_->setObjectName(QStringLiteral("EditLine"));
  editLineAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
  helpTopicAction_ = codeMenu_->addAction(QStringLiteral("Help on topic ..."));
  helpTopicAction_->setObjectName(QStringLiteral("HelpOnTopic"));
  helpTopicAction_->setShortcut(QKeySequence(Qt::Key_F1));
  for (QAction* action : {editLineAction_, helpTopicAction_}) ShowShortcutInToolTip(action);
  // These actions also go to the window, because a context menu that is not open does not make its
  // actions' keys work. The toggle needs no such call: F9 belongs to breakpointAction_.
  addAction(editLineAction_);
  addAction(helpTopicAction_);
  // In the menu of a line with a breakpoint; Ctrl+F9 on any line.
  editBreakpointAction_ = new QAction(QStringLiteral("Breakpoint Condition ..."), this);
  editBreakpointAction_->setObjectName(QStringLiteral("EditBreakpoint"));
  editBreakpointAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F9));
  addAction(editBreakpointAction_);
  Connect(editBreakpointAction_, &TMainWindow::EditBreakpointClick);
  reverseAction_ = new QAction(QStringLiteral("Reverse continue"), this);
  reverseAction_->setObjectName(QStringLiteral("reversecontinue"));
  reverseAction_->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F5));
  addAction(reverseAction_);
  Connect(reverseAction_, &TMainWindow::ReverseContinueClick);
  // The menu's entry and the F9 action of BuildActions() are two QActions with one handler, so a
  // change in codeMouseDown() reaches both.
  Connect(toogleAction_, &TMainWindow::codeMouseDown);
  Connect(editLineAction_, &TMainWindow::EditLineClick);
  Connect(helpTopicAction_, &TMainWindow::HelpOnTopicClick);
  // The menu disables what does not apply to its line; the keys of those
  // commands work again once it closes.
  connect(codeMenu_, &QMenu::aboutToHide, this, [this] {
    for (QAction* action : {toogleAction_, editLineAction_, helpTopicAction_}) action->setEnabled(true);
  });
  // codeTable_ is the sender here, so BuildLayout() has to run before this method.
  connect(codeTable_, &TCodeTable::ContextMenuAsked, this,
          [this](const QPoint& position) { Guarded([this, position] { ShowCodeMenu(position); }); });
}

// Builds a vertical splitter with two rows: the main area with the right panel, and below them the
// fast grids. A widget created with a splitter as its parent becomes that splitter's next pane, so
// the order of creation is the order on screen. The code, memory and grid models must exist
// already, since the tables take them here.
void TMainWindow::BuildLayout() {
  auto* central = new QWidget(this);
  auto* centralLayout = new QVBoxLayout(central);
  centralLayout->setContentsMargins(4, 2, 4, 4);  // kCentralSideMargins, kCentralEndMargins
  setCentralWidget(central);

  // The path of every file dialog lands here; it is never shown.
  deb1_ = new QLineEdit(central);
  deb1_->setObjectName(QStringLiteral("deb1"));
  deb1_->hide();

  auto* vertical = new QSplitter(Qt::Vertical, central);
  verticalSplitter_ = vertical;
  vertical->setObjectName(QStringLiteral("Splitter2"));
  // All three splitters get the same handle width. PlacePanels() and WholeTabBarsWidth() read it
  // from the horizontal one and use it for the other rows too, so a different width in one of them
  // would put their sums out.
  vertical->setHandleWidth(7);
  // A pane can then be dragged down to its minimum size but not to nothing. That gives the minimum
  // height set in FitBottomPanel() its effect on the user's own dragging.
  vertical->setChildrenCollapsible(false);
  centralLayout->addWidget(vertical);
  auto* horizontal = new QSplitter(Qt::Horizontal, vertical);
  horizontalSplitter_ = horizontal;
  horizontal->setObjectName(QStringLiteral("Splitter1"));
  horizontal->setHandleWidth(7);
  horizontal->setChildrenCollapsible(false);

  // Main area: code, memory, debug log.
  mainTabs_ = new QTabWidget;
  mainTabs_->setObjectName(QStringLiteral("PageControl1"));
  mainTabs_->setDocumentMode(true);

  // A selection goes to the session's code view through this call, and the SelectionAsked signal
  // connected below leads to Present(), which refreshes the views from there.
  codeTable_ =
      new TCodeTable([this](int column, int row) { return session_.Code().SelectCell(column, row); });
  codeTable_->setObjectName(QStringLiteral("code"));
  codeTable_->setFont(MonospaceFont());
  // The model comes before the column widths: a header without a model has no sections, and the
  // widths set by FitMarkColumns() would be lost.
  codeTable_->setModel(codeModel_);
  // setItemDelegate() does not take ownership; the table as parent is what deletes the delegate.
  // The find bar's Highlight handler below casts the delegate back to this type.
  codeTable_->setItemDelegate(new TCodeDelegate(codeTable_));
  SoftSelection(codeTable_);
  SetRowHeight(codeTable_);
  FitMarkColumns(codeTable_);
  // The mark and breakpoint columns are drawn; the others follow their
  // texts, and LOWER takes the rest of the width.
  columnFits_.push_back(new TColumnFit(codeTable_, {TCodeView::kColumnPC, TCodeView::kColumnCycles,
                                                    TCodeView::kColumnUpper, TCodeView::kColumnLower}));
  columnFits_.back()->SetFillingColumn(TCodeView::kColumnLower);
  connect(codeTable_, &TCodeTable::BreakpointToggleRequested, this,
          [this](int row) { Guarded([this, row] { session_.ToggleBreakpointAt(row); }); });
  connect(codeTable_, &TCodeTable::SelectionAsked, this, [this] { Present(); });
  mainTabs_->addTab(codeTable_, QStringLiteral("Code"));
  mainTabs_->addTab(BuildMemoryTab(), QStringLiteral("Memory"));

  // Read-only: the lines are the session's; nothing would read typed text.
  logView_ = new TLogView(log_);
  logView_->setObjectName(QStringLiteral("debugm"));
  logView_->setFont(MonospaceFont());
  connect(logView_, &TLogView::ClearRequested, this, [this] { Guarded([this] { ClearLog(); }); });
  mainTabs_->addTab(logView_, QStringLiteral("debug"));

  editorPage_ = new TEditorPage(machine_.InstrDefs);
  editorPage_->setObjectName(QStringLiteral("EditorPage"));
  connect(editorPage_, &TEditorPage::SaveRequested, this, [this] { Guarded([this] { editorSaveClick(); }); });
  connect(editorPage_, &TEditorPage::AssembleRequested, this,
          [this] { Guarded([this] { editorAssembleClick(); }); });
  connect(editorPage_, &TEditorPage::ModifiedChanged, this,
          [this](bool modified) { EditorModifiedChanged(modified); });
  mainTabs_->addTab(editorPage_, QStringLiteral("Editor"));

  timelinePage_ = new TTimelinePage(recorder_, session_);
  timelinePage_->setObjectName(QStringLiteral("TimelinePage"));
  mainTabs_->addTab(timelinePage_, QStringLiteral("Timeline"));
  profilePage_ = new TProfilePage(recorder_.Profile(), session_, log_);
  profilePage_->setObjectName(QStringLiteral("ProfilePage"));
  connect(profilePage_, &TProfilePage::ExportRequested, this,
          [this] { Guarded([this] { profileExportClick(); }); });
  mainTabs_->addTab(profilePage_, QStringLiteral("Profile"));
  columnFits_.push_back(new TColumnFit(profilePage_->Table()));
  // The page gets a call that fetches the text, not a copy of it, so it works on what the Editor
  // holds when it asks, unsaved changes included.
  bottlenecksPage_ =
      new TBottlenecksPage(machine_.InstrDefs, [this] { return editorPage_->Text()->toPlainText(); });
  bottlenecksPage_->setObjectName(QStringLiteral("BottlenecksPage"));
  connect(bottlenecksPage_, &TBottlenecksPage::ApplyRequested, this, [this](const QString& source) {
    // One edit of the Editor's document: Undo takes it back, Save writes it.
    QTextCursor cursor(editorPage_->Text()->document());
    // Inserting over a selection of the whole document keeps the undo history, which
    // setPlainText() would clear. The edit block joins the removal and the insertion into one undo
    // step.
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.insertText(source);
    cursor.endEditBlock();
    mainTabs_->setCurrentWidget(editorPage_);
  });
  mainTabs_->addTab(bottlenecksPage_, QStringLiteral("Bottlenecks"));
  mainTabs_->setCurrentIndex(0);
  // Connected only after the tabs are added and the first one is chosen. Earlier, adding a tab
  // could have called MainTabChanged() while the right and bottom panels were still null.
  connect(mainTabs_, &QTabWidget::currentChanged, this, [this] { MainTabChanged(); });
  // The find bar under the main tabs, shown by Ctrl+F.
  auto* mainArea = new QWidget(horizontal);
  auto* mainColumn = new QVBoxLayout(mainArea);
  mainColumn->setContentsMargins(0, 0, 0, 0);
  mainColumn->setSpacing(0);
  // The stretch of 1 gives the tabs the column's height; the find bar below keeps to its own, and
  // the tabs fill its place while it is hidden.
  mainColumn->addWidget(mainTabs_, 1);
  findBar_ = new TFindBar(*mainTabs_, *codeTable_, session_, *logView_, log_, mainArea);
  mainColumn->addWidget(findBar_);
  connect(findBar_, &TFindBar::Moved, this, [this] { Present(); });
  connect(findBar_, &TFindBar::Highlight, this, [this](const QString& text) {
    // A delegate draws only when its view repaints, so handing it a new text changes nothing on
    // screen by itself. The viewport update below is what makes the highlight appear or go away.
    if (auto* delegate = qobject_cast<TCodeDelegate*>(codeTable_->itemDelegate()))
      delegate->SetFindText(text);
    codeTable_->viewport()->update();
    logView_->SetFindText(text);
  });

  // Right panel: register detail, instruction status, flags.
  rightTabs_ = new QTabWidget(horizontal);
  rightTabs_->setObjectName(QStringLiteral("PageControl2"));
  rightTabs_->setDocumentMode(true);
  registerPanel_ = new TRegisterPanel;
  registerPanel_->setObjectName(QStringLiteral("RegDetail"));
  connect(registerPanel_, &TRegisterPanel::SelectionChanged, this,
          [this] { Guarded([this] { RegSeLChange(); }); });
  connect(registerPanel_, &TRegisterPanel::RefreshClicked, this,
          [this] { Guarded([this] { RegSeLChange(); }); });
  // A format applies at once: to the register shown and to the fast grids.
  connect(registerPanel_, &TRegisterPanel::FormatChanged, this, [this] {
    Guarded([this] {
      for (TFastGridModel* grid : {fastVIModel_, fastVFModel_, fastSpecialModel_})
        grid->SetFormat(registerPanel_->Format());
      KeepFormats();
    });
  });
  connect(registerPanel_, &TRegisterPanel::LaneLeft, this,
          [this](int lane, const QString& text) { Guarded([this, lane, text] { LaneExit(lane, text); }); });
  rightTabs_->addTab(Scrolled(registerPanel_), QStringLiteral("Reg Detail"));

  instrStatus_ = new QPlainTextEdit;
  instrStatus_->setObjectName(QStringLiteral("InstrStatus"));
  // RightPanelWidth() measures the room for a lane value with this widget's font, so another font
  // here changes the right panel's width as well.
  instrStatus_->setFont(MonospaceFont());
  instrStatus_->setLineWrapMode(QPlainTextEdit::NoWrap);
  instrStatus_->setFrameShape(QFrame::NoFrame);
  rightTabs_->addTab(instrStatus_, QStringLiteral("Instr. Status"));

  flagsPanel_ = new TFlagsPanel;
  flagsPanel_->setObjectName(QStringLiteral("FlagsPanel"));
  connect(flagsPanel_, &TFlagsPanel::RefreshClicked, this, [this] { Guarded([this] { ShowFlags(); }); });
  rightTabs_->addTab(Scrolled(flagsPanel_), QStringLiteral("Flags"));
  watchPage_ = new TWatchPage(session_);
  watchPage_->setObjectName(QStringLiteral("WatchPage"));
  connect(watchPage_, &TWatchPage::ReverseContinueAsked, this,
          [this] { Guarded([this] { ReverseContinueClick(); }); });
  connect(watchPage_, &TWatchPage::WriterAsked, this,
          [this](const TWatchTarget& target) { Guarded([this, target] { WriterClick(target); }); });
  rightTabs_->addTab(watchPage_, QStringLiteral("Watch"));
  rightTabs_->setCurrentIndex(0);

  // Bottom panel: the fast grids, in a row that the right panel joins when
  // the window is too narrow for it beside the main area.
  lowerSplitter_ = new QSplitter(Qt::Horizontal, vertical);
  lowerSplitter_->setObjectName(QStringLiteral("Splitter3"));
  lowerSplitter_->setHandleWidth(7);
  lowerSplitter_->setChildrenCollapsible(false);
  bottomTabs_ = new QTabWidget(lowerSplitter_);
  bottomTabs_->setObjectName(QStringLiteral("PageControl3"));
  bottomTabs_->setDocumentMode(true);
  bottomTabs_->addTab(BuildFastGrid("FastVI", fastVIModel_, 23), QStringLiteral("Fast VI"));
  // BottomPanelHeight() looks this grid up by its name and measures it for all three tabs. Under
  // another name the height would come out as 0 and FitBottomPanel() would do nothing.
  bottomTabs_->addTab(BuildFastGrid("FastVF", fastVFModel_, 22), QStringLiteral("Fast VF"));
  bottomTabs_->addTab(BuildFastGrid("FastSpecial", fastSpecialModel_, 22), QStringLiteral("ACC I Q P R"));
  // Fast VF is in front at a first start; RestoreLayout() brings another tab forward when one was
  // kept.
  bottomTabs_->setCurrentIndex(1);

  // The stretch factors give the room gained by a larger window to the main area, while the right
  // and bottom panels keep their size. PutRightPanel() sets the same factors again for the row it
  // moves the panel to.
  horizontal->setStretchFactor(0, 1);
  horizontal->setStretchFactor(1, 0);
  vertical->setStretchFactor(0, 1);
  vertical->setStretchFactor(1, 0);
}

// Returns a page without a parent, which the caller's addTab() takes over. memoryModel_ must
// exist, since the delegate gets it by reference. Both column fits join columnFits_, where
// ApplyFontSize() resets them after a change of font.
QWidget* TMainWindow::BuildMemoryTab() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);

  memoryTable_ = new QTableView(page);
  memoryTable_->setObjectName(QStringLiteral("memory"));
  memoryTable_->setFont(MonospaceFont());
  memoryTable_->setModel(memoryModel_);
  // Typed text reaches memory through this call and memorySetEditText(), inside Guarded(), so an
  // error while writing ends in the error box. The table is the delegate's parent and deletes it.
  memoryTable_->setItemDelegate(new TMemoryDelegate(
      *memoryModel_,
      [this](int column, int row, const QString& text) {
        Guarded([this, column, row, text] { memorySetEditText(column, row, text); });
      },
      memoryTable_));
  memoryTable_->setSelectionMode(QAbstractItemView::SingleSelection);
  // Typing, a double click, the edit key or a click on the selected cell opens the editor. Merely
  // moving to a cell does not, so the arrow keys can be used to look through memory.
  memoryTable_->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                                QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  memoryTable_->setAlternatingRowColors(true);
  SoftSelection(memoryTable_);
  memoryTable_->setWordWrap(false);
  memoryTable_->setCornerButtonEnabled(false);
  memoryTable_->verticalHeader()->hide();
  memoryTable_->horizontalHeader()->setHighlightSections(false);
  KeepGridLines(memoryTable_);
  SetRowHeight(memoryTable_);
  // The words at least as wide as a full integer, so that the columns
  // rarely move while a program runs.
  columnFits_.push_back(new TColumnFit(memoryTable_, {0}));
  // The four word columns have a fit of their own, because the minimum text below is set for a
  // whole fit and would otherwise widen column 0 too. The text is the smallest signed 32-bit
  // integer, the longest in decimal with its 11 characters.
  columnFits_.push_back(new TColumnFit(memoryTable_, {1, 2, 3, 4}));
  columnFits_.back()->SetMinimumText(QStringLiteral("-2147483648"));
  layout->addWidget(memoryTable_, 1);

  auto* group = new QGroupBox(QStringLiteral("View as"), page);
  auto* row = new QHBoxLayout(group);
  row->setContentsMargins(8, 2, 8, 4);
  memInt_ = new QRadioButton(QStringLiteral("Integer"), group);
  memInt_->setObjectName(QStringLiteral("MemInt"));
  memHex_ = new QRadioButton(QStringLiteral("Hexadecimal"), group);
  memHex_->setObjectName(QStringLiteral("MemHex"));
  memFloat_ = new QRadioButton(QStringLiteral("Float"), group);
  memFloat_->setObjectName(QStringLiteral("MemFloat"));
  // Checked before the signals are connected, so the default does not run the handler and reach
  // KeepFormats() while the window is being built.
  memInt_->setChecked(true);
  // A format applies at once.
  for (QRadioButton* option : {memInt_, memHex_, memFloat_}) {
    // One click toggles two buttons, the one that goes off and the one that comes on. Acting only
    // on `checked` applies the format once.
    connect(option, &QRadioButton::toggled, this, [this](bool checked) {
      if (checked) {
        Guarded([this] {
          memoryModel_->SetFormat(MemoryFormat());
          KeepFormats();
        });
      }
    });
  }
  auto* refresh = new QPushButton(QStringLiteral("Refresh"), group);
  refresh->setObjectName(QStringLiteral("Button1"));
  // The user's refresh copies all of memory: it shows what any other code
  // wrote there too.
  connect(refresh, &QPushButton::clicked, this, [this] { Guarded([this] { FillMemoryView(); }); });
  row->addWidget(memInt_);
  row->addWidget(memHex_);
  row->addWidget(memFloat_);
  row->addStretch(1);
  row->addWidget(refresh);
  layout->addWidget(group);
  return page;
}

// Builds a grid that is only looked at: no editing, no selection, no focus. It has no parent until
// the caller adds it as a tab, and its column fit joins those that ApplyFontSize() resets.
// `headerWidth` is only a minimum for the row titles.
QTableView* TMainWindow::BuildFastGrid(const char* name, TFastGridModel* model, int headerWidth) {
  auto* grid = new QTableView;
  grid->setObjectName(QString::fromLatin1(name));
  grid->setFont(MonospaceFont());
  grid->setModel(model);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionMode(QAbstractItemView::NoSelection);
  grid->setFocusPolicy(Qt::NoFocus);
  grid->setWordWrap(false);
  grid->setCornerButtonEnabled(false);
  KeepGridLines(grid);
  grid->horizontalHeader()->setDefaultSectionSize(64);
  grid->horizontalHeader()->setMinimumSectionSize(24);
  grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  grid->verticalHeader()->setMinimumWidth(headerWidth);
  // The grids a point smaller than the other views: 31 registers side by side.
  SetFontOffset(grid, -1);
  // Comes after the font offset, so that the rows are fitted with the grid's smaller size already
  // asked for.
  SetRowHeight(grid);
  columnFits_.push_back(new TColumnFit(grid));
  return grid;
}

void TMainWindow::BuildStatusBar() {
  auto* bar = new QStatusBar(this);
  bar->setObjectName(QStringLiteral("StatusBar"));
  bar->setSizeGripEnabled(true);
  setStatusBar(bar);
  // Makes one field of the bar. Only the file name is given a stretch of 1, so it takes the spare
  // width and the other fields stay as wide as their texts.
  auto field = [bar](const char* name, const char* tip, int stretch) {
    auto* label = new QLabel(bar);
    label->setObjectName(QString::fromLatin1(name));
    label->setToolTip(QString::fromLatin1(tip));
    label->setContentsMargins(4, 0, 4, 0);
    // Fields added with addWidget() are covered while the status bar shows a temporary message,
    // and come back after it.
    bar->addWidget(label, stretch);
    return label;
  };
  statusState_ = field("statusState", "Run state", 0);
  statusFile_ = field("statusFile", "Loaded program file", 1);
  statusLine_ = field("statusLine", "Current program line", 0);
  statusCycles_ = field("statusCycles", "Cycles so far", 0);
  statusStep_ = field("statusStep", "Cycles of the last step", 0);
  statusHeld_ = field("statusHeld", "Share of the cycles so far in which a half was held up", 0);
}

// Works in order: first the fonts, then the sizes measured from them (columns, icons, bottom
// panel), and for a visible window its width and panels. Measuring before ScaleFonts() would give
// the sizes of the old font.
void TMainWindow::ApplyFontSize(int points) {
  fontPoints_ = points;
  ScaleFonts(this, points);
  // One point less than the other views, to match the font offset of -1 that BuildFastGrid() gives
  // these grids.
  for (TFastGridModel* grid : {fastVIModel_, fastVFModel_, fastSpecialModel_}) grid->SetFontSize(points - 1);
  FitMarkColumns(codeTable_);
  codeModel_->SetFontSize(points);
  editorPage_->SetFontSize(points);
  for (TColumnFit* fit : columnFits_) fit->Reset();
  // The tool bar's icons grow with the text beside them.
  const int icon = std::max(20, QFontMetrics(font()).height() * 5 / 4);
  if (auto* bar = findChild<QToolBar*>(QStringLiteral("ToolBar1"))) bar->setIconSize(QSize(icon, icon));
  FitBottomPanel();
  // Before the first show the kept layout or a first start places the panels.
  if (!isVisible()) return;
  QSize wanted = size();
  // A maximized or full-screen window keeps its size; only its panels are placed again below.
  if (!isMaximized() && !isFullScreen()) {
    // Wider, within the screen, while a tab bar wants it.
    const QRect room = AvailableRoom();
    // Only ever widens: a 1000-pixel window whose tab bars want 1150 becomes 1150 wide on a
    // 1920-pixel screen, but 1100 on a screen of that width. A smaller font does not shrink the
    // window back.
    wanted.setWidth(std::max(width(), std::min(WholeTabBarsWidth(room.width()), room.width())));
    if (wanted.width() > width()) {
      // QRect::right() is the last pixel inside, hence the + 1. On a screen from 0 to 1919, a
      // window at x = 900 that grows to 1150 moves to 770, so its right edge stays on the screen.
      // The outer max keeps the left edge from leaving the room instead.
      const int left = std::max(room.left(), std::min(x(), room.right() + 1 - wanted.width()));
      move(left, y());
      resize(wanted);
    }
  }
  PlacePanels(wanted);
  // Once more when the new sizes are laid out.
  QTimer::singleShot(0, this, [this] {
    FitBottomPanel();
    KeepTabBarsWhole();
  });
}

void TMainWindow::resizeEvent(QResizeEvent* event) {
  // The check queued below moves panels, not the window, so it does not bring on another resize of
  // it. Having `this` as context drops the call if the window is destroyed first.
  QMainWindow::resizeEvent(event);
  // When the splitters have their new widths.
  QTimer::singleShot(0, this, [this] { KeepTabBarsWhole(); });
}

// Adds up what stands above and below four rows. With rows of 20, a tab bar of 28, a header of 22,
// a scroll bar of 16 and a frame of 1 this gives 28 + 22 + 80 + 16 + 2 + 4 = 152.
int TMainWindow::BottomPanelHeight() const {
  const auto* grid = findChild<QTableView*>(QStringLiteral("FastVF"));
  // Zero means that there is no grid to measure yet, and FitBottomPanel() takes it as a sign to
  // leave the splitter alone.
  if (grid == nullptr) return 0;
  const int rows = 4 * grid->verticalHeader()->defaultSectionSize();
  // The horizontal scroll bar is counted whether or not it shows, so that it does not cover the
  // fourth row when the columns become too wide.
  return bottomTabs_->tabBar()->sizeHint().height() + grid->horizontalHeader()->sizeHint().height() + rows +
         grid->horizontalScrollBar()->sizeHint().height() + 2 * grid->frameWidth() + 4;
}

void TMainWindow::FitBottomPanel() {
  const int needed = BottomPanelHeight();
  if (needed == 0) return;
  // From here on, dragging the handle cannot make the panel lower than this. The minimum is set
  // anew at each call, so it also goes down with a smaller font.
  bottomTabs_->setMinimumHeight(needed);
  const QList<int> sizes = verticalSplitter_->sizes();
  // Only a panel that is too low is changed, so one the user made taller stays. With {500, 100}
  // and 152 needed, the main area gives up 52 and the result is {448, 152}.
  if (sizes.size() == 2 && sizes[1] < needed) {
    verticalSplitter_->setSizes({std::max(0, sizes[0] - (needed - sizes[1])), needed});
  }
}

// The width the right panel's pages want: the register detail whole, with
// room in a lane field for the longest value ("-1.17549435082229E-38").
int TMainWindow::RightPanelWidth() const {
  const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // The value named above has 21 characters, so 24 digits leave room for three more.
  const int lanes = QFontMetrics(instrStatus_->font()).horizontalAdvance(QString(24, QLatin1Char('0'))) + 48;
  // The register and flags panels sit in scroll areas, which would accept far less width, so the
  // panels themselves are asked. The tab bar is part of the maximum: the result is never narrower
  // than it.
  const int pages = std::max({registerPanel_->minimumSizeHint().width(),
                              flagsPanel_->minimumSizeHint().width(), WholeTabBarWidth(rightTabs_), lanes});
  return pages + scrollBar + 4;
}

// With bars of 700 (main), 300 (right) and 350 (bottom) and a handle of 7, the panel beside the
// main area needs 700 + 7 + 300 + 8 = 1015. A room of 1024 gives 1015; a room of 1000 gives
// max(700, 657) + 8 = 708. The second result may still exceed the room, so both callers limit it.
int TMainWindow::WholeTabBarsWidth(int roomWidth) const {
  const int handle = horizontalSplitter_->handleWidth();
  const int rightBar = WholeTabBarWidth(rightTabs_);
  const int besideMain = WholeTabBarWidth(mainTabs_) + handle + rightBar + kCentralSideMargins;
  if (besideMain <= roomWidth) return besideMain;
  return std::max(WholeTabBarWidth(mainTabs_), WholeTabBarWidth(bottomTabs_) + handle + rightBar) +
         kCentralSideMargins;
}

// `rowWidth` is the width inside the central margins, unlike the window width in
// WholeTabBarsWidth(). The two agree: a window of 1015 has a row of 1007, which 700 + 7 + 300 just
// fills.
bool TMainWindow::RightPanelFitsBesideMain(int rowWidth) const {
  return WholeTabBarWidth(mainTabs_) + horizontalSplitter_->handleWidth() + WholeTabBarWidth(rightTabs_) <=
         rowWidth;
}

void TMainWindow::PutRightPanel(bool besideMain) {
  QSplitter* row = besideMain ? horizontalSplitter_ : lowerSplitter_;
  // The panel's parent is the only record of where it is; KeepTabBarsWhole() and SaveLayout() read
  // it too.
  if (rightTabs_->parentWidget() == row) return;
  // Adding the panel to another splitter also takes it out of its old one. It becomes the last
  // pane, index 1, which the stretch factors below and the setSizes() calls rely on.
  row->addWidget(rightTabs_);
  row->setStretchFactor(0, 1);
  row->setStretchFactor(1, 0);
}

// The right panel as wide as its pages want (within a share of the row) and
// never narrower than its tab bar; the bottom panel as tall as a grid of four
// rows, or two fifths of the height when the right panel shares its row.
void TMainWindow::PlacePanels(const QSize& size) {
  const int handle = horizontalSplitter_->handleWidth();
  const auto* toolBar = findChild<QToolBar*>(QStringLiteral("ToolBar1"));
  // The sizes are worked out from the window size passed in, not read from the splitters, which
  // may not be laid out for it yet, as at a first start.
  const int row = size.width() - kCentralSideMargins;
  const int column = size.height() - kCentralEndMargins -
                     (toolBar != nullptr ? toolBar->sizeHint().height() : 0) -
                     statusBar()->sizeHint().height();
  const bool besideMain = RightPanelFitsBesideMain(row);
  // Moved before any setSizes() below, since the row must have both panes when it is given two
  // sizes.
  PutRightPanel(besideMain);
  const int rightBar = WholeTabBarWidth(rightTabs_);
  const int bottom = BottomPanelHeight();
  if (besideMain) {
    // With a row of 1400, a wanted width of 450 and bars of 700 and 300, the panel gets min(450,
    // 560) = 450. With a row of 1010 it would get 404, but the next line cuts that to 1010 - 7 -
    // 700 = 303.
    int right = std::max(rightBar, std::min(RightPanelWidth(), row * 2 / 5));
    // This cannot push the panel below its own tab bar: `besideMain` holds only when the row has
    // room for both bars and the handle.
    right = std::min(right, row - handle - WholeTabBarWidth(mainTabs_));
    horizontalSplitter_->setSizes({row - handle - right, right});
    verticalSplitter_->setSizes({column - handle - bottom, bottom});
    return;
  }
  int right = std::max(rightBar, std::min(RightPanelWidth(), row / 2));
  // Nothing ensures here that the bottom and right bars fit side by side, so the inner max lets
  // the right panel's bar win when they do not.
  right = std::min(right, std::max(rightBar, row - handle - WholeTabBarWidth(bottomTabs_)));
  lowerSplitter_->setSizes({row - handle - right, right});
  const int registers =
      rightTabs_->tabBar()->sizeHint().height() + registerPanel_->minimumSizeHint().height() + 4;
  // The register page gets its height up to half of the column, and the grids' four rows are the
  // least. With registers at 400, a column of 700 and a bottom of 152, the lower row is max(152,
  // min(400, 350)) = 350 high.
  const int lower = std::max(bottom, std::min(registers, column / 2));
  verticalSplitter_->setSizes({column - handle - lower, lower});
}

void TMainWindow::KeepTabBarsWhole() {
  // Both rows lie in the vertical splitter, so its width is the row width wherever the right panel
  // is. It is taken from the layout, hence the delay by a timer in the callers.
  const int row = verticalSplitter_->width();
  if (row <= 0) return;
  const bool besideMain = rightTabs_->parentWidget() == horizontalSplitter_;
  // When the panel has to change rows, the old sizes mean nothing for the new row and all panels
  // are placed afresh. Otherwise the user's splitter positions are kept, apart from what a cut-off
  // tab bar needs.
  if (besideMain != RightPanelFitsBesideMain(row)) {
    PlacePanels(size());
    return;
  }
  if (besideMain)
    KeepBothWhole(horizontalSplitter_, WholeTabBarWidth(mainTabs_), WholeTabBarWidth(rightTabs_));
  else
    KeepBothWhole(lowerSplitter_, WholeTabBarWidth(bottomTabs_), WholeTabBarWidth(rightTabs_));
}

// A first start: most of the screen (all its width when the tab bars want
// it), centred, the panels placed for it, so that the code view's columns
// are whole on a small screen too.
void TMainWindow::FirstStartLayout(const QRect& room) {
  // A room of 1920 by 1040 gives 1536 by 884, four fifths and seventeen twentieths. A room of 1024
  // by 728 with tab bars wanting 1015 gives 1015 by 640, as the least height of 640 then counts.
  // The outer min keeps the window within the room even when these lower bounds are larger.
  const QSize size(
      std::min(room.width(), std::max({960, room.width() * 4 / 5, WholeTabBarsWidth(room.width())})),
      std::min(room.height() - 40, std::max(640, room.height() * 17 / 20)));
  resize(size);
  move(room.center() - QPoint(size.width() / 2, size.height() / 2));
  PlacePanels(size);
}

QRect TMainWindow::AvailableRoom() const {
  // Falls back from the window's own screen to the primary one, then to a fixed size, so that the
  // callers get a usable rectangle without any screen. availableGeometry() leaves out task bars
  // and the like.
  const QScreen* shown = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  return shown != nullptr ? shown->availableGeometry() : QRect(0, 0, 1024, 768);
}

// The sizes and front tabs of the last session; a first start chooses them
// from the screen.
void TMainWindow::RestoreLayout() {
  QSettings store = LayoutStore();
  store.beginGroup(QStringLiteral("Window"));
  // The geometry stands for the whole kept layout, because SaveLayout() writes all the keys
  // together. Without it the panels are placed for the screen.
  if (!store.contains(QStringLiteral("Geometry"))) {
    FirstStartLayout(AvailableRoom());
  } else {
    // Comes before the test below, which needs the restored width to tell where the right panel
    // goes.
    restoreGeometry(store.value(QStringLiteral("Geometry")).toByteArray());
    // The kept splitters hold while the right panel keeps its place at this
    // size and font.
    const bool besideMain = RightPanelFitsBesideMain(width() - kCentralSideMargins);
    if (besideMain == store.value(QStringLiteral("RightPanelBesideMain"), true).toBool()) {
      // The panel goes to its row first: a splitter's kept state lists the sizes of its panes, so
      // the panes have to be the ones it was saved with.
      PutRightPanel(besideMain);
      horizontalSplitter_->restoreState(store.value(QStringLiteral("Horizontal")).toByteArray());
      verticalSplitter_->restoreState(store.value(QStringLiteral("Vertical")).toByteArray());
      lowerSplitter_->restoreState(store.value(QStringLiteral("Lower")).toByteArray());
    } else {
      PlacePanels(size());
    }
  }
  const int areas = 3;
  // Tabs are kept by title, not by index, so a change in their order does not bring up the wrong
  // one. Without a kept list the loop does not run and the tabs chosen in BuildLayout() stay in
  // front.
  const QStringList fronts = store.value(QStringLiteral("FrontTabs")).toStringList();
  for (int area = 0; area < areas && area < fronts.size(); ++area) ShowTab(fronts[area]);
  store.endGroup();
}

// Writes what RestoreLayout() reads, under the same group and keys; a key renamed in only one of
// them would silently lose its value. The values reach the disk at the latest when `store` is
// destroyed.
void TMainWindow::SaveLayout() const {
  QSettings store = LayoutStore();
  store.beginGroup(QStringLiteral("Window"));
  store.setValue(QStringLiteral("Geometry"), saveGeometry());
  store.setValue(QStringLiteral("Horizontal"), horizontalSplitter_->saveState());
  store.setValue(QStringLiteral("Vertical"), verticalSplitter_->saveState());
  store.setValue(QStringLiteral("Lower"), lowerSplitter_->saveState());
  // Saved with the splitters because their states are valid only for this place of the panel;
  // RestoreLayout() compares it with the place the panel would take now.
  store.setValue(QStringLiteral("RightPanelBesideMain"), rightTabs_->parentWidget() == horizontalSplitter_);
  QStringList fronts;
  for (const QTabWidget* tabs : {mainTabs_, rightTabs_, bottomTabs_}) {
    QString title = tabs->tabText(tabs->currentIndex());
    // An unsaved text marks its tab, so "Editor *" is kept as "Editor", the title the tab has when
    // the next session builds it.
    if (title.endsWith(QStringLiteral(" *"))) title.chop(2);
    fronts << title;
  }
  store.setValue(QStringLiteral("FrontTabs"), fronts);
  store.endGroup();
}

}  // namespace zarvik
