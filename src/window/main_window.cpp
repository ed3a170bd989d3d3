#include "window/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "core/version.h"
#include "session/data_files.h"
#include "session/source_lines.h"
#include "window/application.h"
#include "window/code_table.h"
#include "window/dialogs.h"
#include "window/fast_grids.h"
#include "window/flags_panel.h"
#include "window/icons.h"
#include "window/log_view.h"
#include "window/memory_table.h"
#include "window/profile_table.h"
#include "window/register_panel.h"
#include "window/source_editor.h"
#include "window/timeline_view.h"

namespace zarvik {

namespace {

constexpr int kRowHeight = 20;
constexpr int kRightWidth = 244;

// A softer selection, so that the current-line colour still shows through.
void SoftSelection(QWidget* view) {
  QPalette palette = view->palette();
  palette.setColor(QPalette::Highlight, QColor(0xCF, 0xE0, 0xFB));
  palette.setColor(QPalette::HighlightedText, QColor(0x10, 0x2A, 0x55));
  view->setPalette(palette);
}

QScrollArea* Scrolled(QWidget* content) {
  auto* area = new QScrollArea;
  area->setWidget(content);
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  return area;
}

void SetRowHeight(QTableView* table) {
  table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table->verticalHeader()->setMinimumSectionSize(kRowHeight - 4);
  table->verticalHeader()->setDefaultSectionSize(kRowHeight);
}

// A view's font at another size. A table's rows grow by what the font grew
// beyond its size at `basePoints`, where the rows are `rowHeight` high.
void SetViewFont(QWidget* view, int points, int basePoints, int rowHeight) {
  QFont font = view->font();
  font.setPointSize(points);
  view->setFont(font);
  if (auto* table = qobject_cast<QTableView*>(view)) {
    QFont base = font;
    base.setPointSize(basePoints);
    const int grown = std::max(0, QFontMetrics(font).height() - QFontMetrics(base).height());
    table->verticalHeader()->setDefaultSectionSize(rowHeight + grown);
  }
}

bool SamePath(const QString& a, const QString& b) {
  return !a.isEmpty() && !b.isEmpty() && QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

// The help document's entry of a definition: its mnemonic before any ".".
QString HelpTopic(const TMachine& machine, int line, int unit) {
  const int def = machine.Lines[line].DefIndex[unit];
  if (def < 0 || def >= machine.InstrDefs.Count) return {};
  const QString mnemonic = QString::fromLatin1(machine.InstrDefs.Defs[def].Mnemonic);
  return mnemonic.left(mnemonic.indexOf(QLatin1Char('.')));
}

QString HelpDocument() {
  const QFileInfo help(QString::fromStdString(FindDataFile("doc/index.htm")));
  return help.isFile() ? help.absoluteFilePath() : QString();
}

}  // namespace

TMainWindow::TMainWindow(TMachine& machine, TDialogs& dialogs, const std::string& defsPath, QWidget* parent)
    : QMainWindow(parent),
      machine_(machine),
      dialogs_(dialogs),
      log_(pool_),
      session_(machine, log_, *this, pool_),
      recorder_(log_) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Zarvik ") + QString::fromLatin1(kVersion));
  setWindowIcon(MakeIcon(TIconKind::App));
  setMinimumSize(560, 420);
  resize(716, 558);
  move(195, 118);

  codeModel_ = new TCodeModel(session_, this);
  codeModel_->SetProfile(&recorder_.Profile());
  memoryModel_ = new TMemoryModel(this);
  fastVIModel_ = new TFastGridModel(TFastGridModel::TKind::VI, this);
  fastVFModel_ = new TFastGridModel(TFastGridModel::TKind::VF, this);

  BuildActions();
  BuildLayout();
  BuildCodeMenu();

  // The kept formats and font size hold from the first fill on.
  settings_ = ReadSettings();
  recent_ = ReadRecentFiles();
  ApplyFormats(settings_);
  ApplyFontSize(settings_.FontSize);
  RebuildRecentMenu();

  // The timeline's profile counts every record before the log drops it.
  log_.BeforeDrop = [this] { recorder_.CatchUp(); };
  log_.SetBudget(static_cast<std::size_t>(settings_.LogBudgetMiB) << 20);
  recorder_.StepBegun = [this] { StepBegun(); };
  recorder_.ProgramReset = [this] { ForgetChanges(); };
  session_.AddListener(&recorder_);
  session_.Startup(defsPath);
  // A definitions file of the user's replaces the bundled one read above;
  // while it is missing, the bundled one stays.
  if (!settings_.DefinitionsPath.isEmpty() && QFileInfo::exists(settings_.DefinitionsPath)) {
    ApplyDefinitions(settings_.DefinitionsPath);
  }
  codeTable_->ShowSelection(session_.Code().SelectedColumn(), session_.Code().SelectedRow(), false);
  shownSelectedColumn_ = session_.Code().SelectedColumn();
  shownSelectedRow_ = session_.Code().SelectedRow();
  Present();
}

TMainWindow::~TMainWindow() {
  // The views read the session's cells and log while they go away; they go
  // before the session, which as a member outlives this body.
  session_.RemoveListener(&recorder_);
  delete takeCentralWidget();
}

TTimelineView* TMainWindow::Timeline() const { return timelinePage_->View(); }

void TMainWindow::BuildActions() {
  auto* bar = new QToolBar(QStringLiteral("Tools"), this);
  bar->setObjectName(QStringLiteral("ToolBar1"));
  bar->setMovable(false);
  bar->setFloatable(false);
  bar->setIconSize(QSize(20, 20));
  bar->setContextMenuPolicy(Qt::PreventContextMenu);
  addToolBar(Qt::TopToolBarArea, bar);

  auto add = [this, bar](const char* name, const char* hint, TIconKind icon, bool enabled) {
    auto* action = new QAction(MakeIcon(icon), QString::fromLatin1(hint), this);
    action->setObjectName(QString::fromLatin1(name));
    action->setToolTip(QString::fromLatin1(hint));
    action->setEnabled(enabled);
    bar->addAction(action);
    if (QWidget* button = bar->widgetForAction(action)) button->setObjectName(QString::fromLatin1(name));
    return action;
  };
  bar->addSeparator();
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
  breakpointAction_ = new QAction(QStringLiteral("Toggle breakpoint"), this);
  breakpointAction_->setObjectName(QStringLiteral("togglebreakpoint"));
  breakpointAction_->setShortcut(QKeySequence(Qt::Key_F9));
  addAction(breakpointAction_);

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

  // The load button's menu: the recent program files.
  recentMenu_ = new QMenu(QStringLiteral("Recent"), this);
  recentMenu_->setObjectName(QStringLiteral("recentMenu"));
  if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(loadAction_))) {
    button->setMenu(recentMenu_);
    button->setPopupMode(QToolButton::MenuButtonPopup);
  }
}

// The code view's context menu "pop1". Edit Line and Help on topic also have
// keys of their own.
void TMainWindow::BuildCodeMenu() {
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
  addAction(editLineAction_);
  addAction(helpTopicAction_);
  Connect(toogleAction_, &TMainWindow::codeMouseDown);
  Connect(editLineAction_, &TMainWindow::EditLineClick);
  Connect(helpTopicAction_, &TMainWindow::HelpOnTopicClick);
  // The menu disables what does not apply to its line; the keys of those
  // commands work again once it closes.
  connect(codeMenu_, &QMenu::aboutToHide, this, [this] {
    for (QAction* action : {toogleAction_, editLineAction_, helpTopicAction_}) action->setEnabled(true);
  });
  connect(codeTable_, &TCodeTable::ContextMenuAsked, this,
          [this](const QPoint& position) { Guarded([this, position] { ShowCodeMenu(position); }); });
}

void TMainWindow::Connect(QAction* action, void (TMainWindow::*handler)()) {
  connect(action, &QAction::triggered, this,
          [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
}

void TMainWindow::BuildLayout() {
  auto* central = new QWidget(this);
  auto* centralLayout = new QVBoxLayout(central);
  centralLayout->setContentsMargins(4, 2, 4, 4);
  setCentralWidget(central);

  // The path of every file dialog lands here; it is never shown.
  deb1_ = new QLineEdit(central);
  deb1_->setObjectName(QStringLiteral("deb1"));
  deb1_->hide();

  auto* vertical = new QSplitter(Qt::Vertical, central);
  vertical->setObjectName(QStringLiteral("Splitter2"));
  vertical->setHandleWidth(7);
  vertical->setChildrenCollapsible(false);
  centralLayout->addWidget(vertical);
  auto* horizontal = new QSplitter(Qt::Horizontal, vertical);
  horizontal->setObjectName(QStringLiteral("Splitter1"));
  horizontal->setHandleWidth(7);
  horizontal->setChildrenCollapsible(false);

  // Main area: code, memory, debug log.
  mainTabs_ = new QTabWidget(horizontal);
  mainTabs_->setObjectName(QStringLiteral("PageControl1"));
  mainTabs_->setDocumentMode(true);

  codeTable_ =
      new TCodeTable([this](int column, int row) { return session_.Code().SelectCell(column, row); });
  codeTable_->setObjectName(QStringLiteral("code"));
  codeTable_->setFont(MonospaceFont());
  codeTable_->setModel(codeModel_);
  codeTable_->setItemDelegate(new TCodeDelegate(codeTable_));
  SoftSelection(codeTable_);
  SetRowHeight(codeTable_);
  {
    static const int widths[TCodeView::kColumns] = {18, 18, 36, 30, 190, 210};
    for (int c = 0; c < TCodeView::kColumns; ++c) codeTable_->setColumnWidth(c, widths[c]);
    codeTable_->horizontalHeader()->setStretchLastSection(true);
  }
  connect(codeTable_, &TCodeTable::BreakpointToggleRequested, this,
          [this] { Guarded([this] { codeMouseDown(); }); });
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
  profilePage_ = new TProfilePage(recorder_.Profile(), session_);
  profilePage_->setObjectName(QStringLiteral("ProfilePage"));
  connect(profilePage_, &TProfilePage::ExportRequested, this,
          [this] { Guarded([this] { profileExportClick(); }); });
  mainTabs_->addTab(profilePage_, QStringLiteral("Profile"));
  mainTabs_->setCurrentIndex(0);
  connect(mainTabs_, &QTabWidget::currentChanged, this, [this] { MainTabChanged(); });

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
  connect(registerPanel_, &TRegisterPanel::LaneLeft, this,
          [this](int lane, const QString& text) { Guarded([this, lane, text] { LaneExit(lane, text); }); });
  rightTabs_->addTab(Scrolled(registerPanel_), QStringLiteral("Reg Detail"));

  instrStatus_ = new QPlainTextEdit;
  instrStatus_->setObjectName(QStringLiteral("InstrStatus"));
  instrStatus_->setFont(MonospaceFont());
  instrStatus_->setLineWrapMode(QPlainTextEdit::NoWrap);
  instrStatus_->setFrameShape(QFrame::NoFrame);
  rightTabs_->addTab(instrStatus_, QStringLiteral("Instr. Status"));

  flagsPanel_ = new TFlagsPanel;
  flagsPanel_->setObjectName(QStringLiteral("FlagsPanel"));
  connect(flagsPanel_, &TFlagsPanel::RefreshClicked, this, [this] { Guarded([this] { ShowFlags(); }); });
  rightTabs_->addTab(Scrolled(flagsPanel_), QStringLiteral("Flags"));
  rightTabs_->setCurrentIndex(0);

  // Bottom panel: the fast grids.
  bottomTabs_ = new QTabWidget(vertical);
  bottomTabs_->setObjectName(QStringLiteral("PageControl3"));
  bottomTabs_->setDocumentMode(true);
  bottomTabs_->addTab(BuildFastGrid("FastVI", fastVIModel_, 23), QStringLiteral("Fast VI"));
  bottomTabs_->addTab(BuildFastGrid("FastVF", fastVFModel_, 22), QStringLiteral("Fast VF"));
  bottomTabs_->setCurrentIndex(1);

  horizontal->setStretchFactor(0, 1);
  horizontal->setStretchFactor(1, 0);
  vertical->setStretchFactor(0, 1);
  vertical->setStretchFactor(1, 0);
  horizontal->setSizes({716 - kRightWidth - 7, kRightWidth});
  vertical->setSizes({558 - 31 - 146 - 7, 146});
}

QWidget* TMainWindow::BuildMemoryTab() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);

  memoryTable_ = new QTableView(page);
  memoryTable_->setObjectName(QStringLiteral("memory"));
  memoryTable_->setFont(MonospaceFont());
  memoryTable_->setModel(memoryModel_);
  memoryTable_->setItemDelegate(new TMemoryDelegate(
      *memoryModel_,
      [this](int column, int row, const QString& text) {
        Guarded([this, column, row, text] { memorySetEditText(column, row, text); });
      },
      memoryTable_));
  memoryTable_->setSelectionMode(QAbstractItemView::SingleSelection);
  memoryTable_->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                                QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  memoryTable_->setAlternatingRowColors(true);
  SoftSelection(memoryTable_);
  memoryTable_->setWordWrap(false);
  memoryTable_->setCornerButtonEnabled(false);
  memoryTable_->verticalHeader()->hide();
  memoryTable_->horizontalHeader()->setHighlightSections(false);
  memoryTable_->setStyleSheet(QStringLiteral("QTableView { gridline-color: #e2e5ea; }"));
  SetRowHeight(memoryTable_);
  static const int widths[TMemoryModel::kColumns] = {60, 94, 94, 98, 95};
  for (int c = 0; c < TMemoryModel::kColumns; ++c) memoryTable_->setColumnWidth(c, widths[c]);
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
  memInt_->setChecked(true);
  auto* refresh = new QPushButton(QStringLiteral("Refresh"), group);
  refresh->setObjectName(QStringLiteral("Button1"));
  // The user's refresh copies all of memory: it shows what any other code
  // wrote there too.
  connect(refresh, &QPushButton::clicked, this,
          [this] { Guarded([this] { memoryModel_->Snapshot(machine_, MemoryFormat(), true); }); });
  row->addWidget(memInt_);
  row->addWidget(memHex_);
  row->addWidget(memFloat_);
  row->addStretch(1);
  row->addWidget(refresh);
  layout->addWidget(group);
  return page;
}

QTableView* TMainWindow::BuildFastGrid(const char* name, TFastGridModel* model, int headerWidth) {
  auto* grid = new QTableView;
  grid->setObjectName(QString::fromLatin1(name));
  QFont font = MonospaceFont();
  font.setPointSizeF(8.0);
  grid->setFont(font);
  grid->setModel(model);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionMode(QAbstractItemView::NoSelection);
  grid->setFocusPolicy(Qt::NoFocus);
  grid->setWordWrap(false);
  grid->setCornerButtonEnabled(false);
  grid->setStyleSheet(QStringLiteral("QTableView { gridline-color: #e2e5ea; }"));
  grid->horizontalHeader()->setDefaultSectionSize(64);
  grid->horizontalHeader()->setMinimumSectionSize(24);
  grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  grid->verticalHeader()->setFixedWidth(headerWidth);
  SetRowHeight(grid);
  grid->verticalHeader()->setDefaultSectionSize(kRowHeight - 1);
  return grid;
}

template <typename THandler>
void TMainWindow::Guarded(THandler&& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    dialogs_.ShowError(QString::fromStdString(error.what()));
  } catch (...) {
    dialogs_.ShowError(QStringLiteral("Unknown error"));
  }
  Present();
  UpdateStepBack();
  if (closePending_ && !session_.Busy() && !session_.Running()) QTimer::singleShot(0, this, &QWidget::close);
}

void TMainWindow::Present() {
  recorder_.CatchUp();
  codeModel_->Sync();
  const TCodeView& code = session_.Code();
  if (code.SelectedColumn() != shownSelectedColumn_ || code.SelectedRow() != shownSelectedRow_) {
    shownSelectedColumn_ = code.SelectedColumn();
    shownSelectedRow_ = code.SelectedRow();
    codeTable_->ShowSelection(shownSelectedColumn_, shownSelectedRow_, true);
  }
  logView_->Sync();
  // The timeline follows only while it shows; it catches up when shown.
  if (mainTabs_->currentWidget() == timelinePage_) timelinePage_->View()->Sync();
  // The profile table follows only while it shows; it catches up when shown.
  if (mainTabs_->currentWidget() == profilePage_) profilePage_->Publish();
  memoryModel_->Publish();
  fastVIModel_->Publish();
  fastVFModel_->Publish();
  if (pendingRegister_) {
    const TRegisterRefresh& shown = *pendingRegister_;
    registerPanel_->SetFields(RegisterFields(shown.Reg, shown.Slot, shown.Stall, shown.Format));
    if (regsStepped_) {
      // The first refresh shown after a step: its lanes are what it left.
      regsBefore_ = regsBase_;
      CopyLanes(regsBase_);
      regsMarking_ = true;
      regsStepped_ = false;
    }
    std::array<bool, 4> changed{};
    if (regsMarking_ && shown.Slot >= 0) {
      const auto& before = regsBefore_[static_cast<std::size_t>(shown.Slot)];
      const bool vi = shown.Slot >= kSlotVI0 && shown.Slot < kSlotVI0 + 16;
      for (int lane = 0; lane < (vi ? 1 : 4); ++lane) {
        const uint32_t now = shown.Reg.Lane(lane);
        const uint32_t was = before[static_cast<std::size_t>(lane)];
        changed[static_cast<std::size_t>(lane)] = vi ? (now & 0xFFFFu) != (was & 0xFFFFu) : now != was;
      }
    }
    registerPanel_->MarkChangedLanes(changed);
    pendingRegister_.reset();
  }
  if (pendingFlags_) {
    flagsPanel_->SetTexts(FlagTexts(*pendingFlags_));
    pendingFlags_.reset();
  }
  if (pendingInstrStatus_) {
    pendingInstrStatus_ = false;
    instrStatus_->setPlainText(QString::fromStdString(session_.InstrStatus()));
  }
  const bool running = session_.Running();
  if (running != runIconShown_) {
    // While a run goes on, the run button shows that it stops the run.
    runIconShown_ = running;
    runAction_->setIcon(MakeIcon(running ? TIconKind::Stop : TIconKind::Run));
  }
}

void TMainWindow::ShowMessage(const std::string& text) {
  Present();
  dialogs_.ShowMessage(QString::fromStdString(text));
}

void TMainWindow::ShowError(const std::string& text) {
  Present();
  dialogs_.ShowError(QString::fromStdString(text));
}

void TMainWindow::LetEventsThrough() {
  Present();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TMainWindow::ProgramButtonsChanged(bool enabled) {
  for (QAction* action : {saveAction_, resetAction_, restartAction_, stepAction_, runAction_}) {
    action->setEnabled(enabled);
  }
  UpdateStepBack();
}

// Enabled while a step is kept and nothing runs.
void TMainWindow::UpdateStepBack() {
  stepBackAction_->setEnabled(session_.CanStepBack() && !session_.Running() && !session_.Busy());
}

TMemoryFormat TMainWindow::MemoryFormat() const {
  if (memHex_->isChecked()) return TMemoryFormat::Hexadecimal;
  if (memFloat_->isChecked()) return TMemoryFormat::Float;
  return TMemoryFormat::Integer;
}

void TMainWindow::FillMemoryView() { memoryModel_->Snapshot(machine_, MemoryFormat()); }

void TMainWindow::RegSeLChange() {
  // The values of this moment; their texts are made when they are shown.
  const int slot = registerPanel_->SelectedSlot();
  TRegisterRefresh refresh;
  refresh.Slot = slot;
  refresh.Format = registerPanel_->Format();
  if (slot >= 0) {
    refresh.Reg = machine_.Regs[slot];
    refresh.Stall = machine_.Stall(slot);
  }
  pendingRegister_ = refresh;
  if (slot >= 0) FillFastGrids();
}

void TMainWindow::FillFastGrids() {
  const TRegisterFormat format = registerPanel_->Format();
  fastVIModel_->Snapshot(machine_, format);
  fastVFModel_->Snapshot(machine_, format);
}

void TMainWindow::ShowFlags() { pendingFlags_ = FlagWords(machine_); }

void TMainWindow::InstrStatusChanged() { pendingInstrStatus_ = true; }

void TMainWindow::LoadProgram(const QString& path) {
  if (session_.Busy() || session_.Running()) return;
  deb1_->setText(path);
  const bool loaded = session_.Load(path.toStdString());
  NoteLoad(path, loaded);
}

// After a load: the recent files learn of it, and the editor shows the source
// with the line of a syntax error marked.
void TMainWindow::NoteLoad(const QString& path, bool loaded) {
  const QString absolute = QFileInfo(path).absoluteFilePath();
  if (loaded) {
    recent_.Add(absolute.toStdString());
  } else if (!QFileInfo::exists(path)) {
    recent_.Remove(absolute.toStdString());
    recent_.Remove(path.toStdString());
  }
  WriteRecentFiles(recent_);
  RebuildRecentMenu();

  const int errorLine = loaded ? 0 : SyntaxErrorLine(session_.LoadMessage());
  if (!loaded && errorLine == 0) return;
  if (!ShowInEditor(path)) return;
  const TSourceLineMap lines = MapSourceLines(editorPage_->Bytes().toStdString());
  editorPage_->MarkErrorLine(loaded ? -1 : lines.TextLineOfError(errorLine));
}

bool TMainWindow::ShowInEditor(const QString& path) {
  const bool same = SamePath(editorPage_->Path(), path);
  if (same && editorPage_->Modified()) return true;  // the user's edits stay
  if (!same && editorPage_->Modified()) {
    const QString shown =
        editorPage_->Path().isEmpty() ? QStringLiteral("the new source") : editorPage_->Path();
    if (!dialogs_.AskOkCancel(QStringLiteral("Editor"),
                              QStringLiteral("Discard the changes to %1?").arg(shown))) {
      return false;
    }
  }
  if (same) {
    // Unchanged on disk: the cursor and the undo history stay.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && file.readAll() == editorPage_->Bytes()) return true;
  }
  return editorPage_->OpenFile(path, nullptr);
}

bool TMainWindow::SaveEditor() {
  QString path = editorPage_->Path();
  if (path.isEmpty()) path = dialogs_.SaveFile(SourceFilter());
  if (path.isEmpty()) return false;
  QString error;
  if (editorPage_->SaveTo(path, &error)) return true;
  dialogs_.ShowError(QStringLiteral("Cannot write the source to \"%1\": %2").arg(path, error));
  return false;
}

// Saves, loads through the load command, and on a syntax error shows the
// marked line.
void TMainWindow::editorAssembleClick() {
  if (session_.Busy() || session_.Running()) return;
  if (!SaveEditor()) return;
  LoadProgram(editorPage_->Path());
  if (editorPage_->ErrorLine() >= 0) {
    ShowTab(QStringLiteral("Editor"));
    editorPage_->GoToLine(editorPage_->ErrorLine());
  }
}

void TMainWindow::EditorModifiedChanged(bool modified) {
  const int index = mainTabs_->indexOf(editorPage_);
  mainTabs_->setTabText(index, modified ? QStringLiteral("Editor *") : QStringLiteral("Editor"));
}

void TMainWindow::RebuildRecentMenu() {
  // Later: the action being triggered may be among them.
  for (QAction* action : recentMenu_->actions()) {
    recentMenu_->removeAction(action);
    action->deleteLater();
  }
  for (const std::string& entry : recent_.Entries()) {
    const QString path = QString::fromStdString(entry);
    QAction* action = recentMenu_->addAction(QDir::toNativeSeparators(path));
    action->setToolTip(path);
    connect(action, &QAction::triggered, this,
            [this, path] { Guarded([this, path] { RecentFileClick(path); }); });
  }
  if (recent_.Entries().empty())
    recentMenu_->addAction(QStringLiteral("(no recent files)"))->setEnabled(false);
}

void TMainWindow::RecentFileClick(const QString& path) { LoadProgram(path); }

TSettingsValues TMainWindow::Settings() const {
  TSettingsValues values = settings_;
  values.RecentFiles.clear();
  for (const std::string& entry : recent_.Entries()) values.RecentFiles << QString::fromStdString(entry);
  return values;
}

void TMainWindow::ApplyFormats(const TSettingsValues& values) {
  registerPanel_->SetFormat(values.RegisterFormat);
  switch (values.MemoryFormat) {
    case TMemoryFormat::Integer: memInt_->setChecked(true); break;
    case TMemoryFormat::Hexadecimal: memHex_->setChecked(true); break;
    case TMemoryFormat::Float: memFloat_->setChecked(true); break;
  }
}

void TMainWindow::ApplyFontSize(int points) {
  for (QWidget* view : {static_cast<QWidget*>(codeTable_), static_cast<QWidget*>(memoryTable_),
                        static_cast<QWidget*>(logView_), static_cast<QWidget*>(instrStatus_)}) {
    SetViewFont(view, points, TSettingsValues::kDefaultFontSize, kRowHeight);
  }
  // The fast grids keep their font a point smaller.
  for (const char* grid : {"FastVI", "FastVF"}) {
    if (auto* table = findChild<QTableView*>(QString::fromLatin1(grid)))
      SetViewFont(table, std::max(6, points - 1), TSettingsValues::kDefaultFontSize - 1, kRowHeight - 1);
  }
  codeModel_->SetFontSize(points);
  editorPage_->SetFontSize(points);
}

void TMainWindow::ApplyDefinitions(const QString& path) {
  const std::string file = path.isEmpty() ? FindDataFile("instructions.txt") : path.toStdString();
  session_.LoadDefinitions(file);
  editorPage_->DefinitionsChanged();
}

bool TMainWindow::ShowTab(const QString& title) {
  for (QTabWidget* tabs : {mainTabs_, rightTabs_, bottomTabs_}) {
    for (int i = 0; i < tabs->count(); ++i) {
      if (tabs->tabText(i) == title || tabs->tabText(i) == title + QStringLiteral(" *")) {
        tabs->setCurrentIndex(i);
        return true;
      }
    }
  }
  return false;
}

bool TMainWindow::SelectRegister(const QString& entry) { return registerPanel_->SelectEntry(entry); }

void TMainWindow::ToolButton1Click() {
  // A load under a running step or run would pull the program away from it.
  if (session_.Busy() || session_.Running()) return;
  const QString path = dialogs_.OpenFile(SourceFilter());
  if (path.isEmpty()) return;
  LoadProgram(path);
}

void TMainWindow::ToolButton2Click() {
  if (session_.Busy() || session_.Running()) return;
  const QString path = dialogs_.OpenFile(MemoryImageFilter());
  if (path.isEmpty()) return;
  deb1_->setText(path);
  session_.LoadMemoryImage(path.toStdString());
}

void TMainWindow::saveMemoryClick() {
  const QString path = dialogs_.SaveFile(MemoryImageFilter());
  if (path.isEmpty()) return;
  deb1_->setText(path);
  session_.SaveMemoryImage(path.toStdString());
}

void TMainWindow::savebtnClick() {
  const QString path = dialogs_.SaveFile(SourceFilter());
  if (path.isEmpty()) return;
  deb1_->setText(path);
  session_.SaveProgram(path.toStdString());
}

void TMainWindow::stepBackClick() {
  if (session_.Busy() || session_.Running()) return;
  // What the undone step changed is no change any more.
  if (session_.StepBack()) ForgetChanges();
}

void TMainWindow::ToolButton11Click() {
  if (session_.Busy() || session_.Running()) return;
  TSettingsValues values = Settings();
  const QString definitions = values.DefinitionsPath;
  if (!dialogs_.EditSettings(values)) return;
  std::vector<std::string> recent;
  for (const QString& path : values.RecentFiles) recent.push_back(path.toStdString());
  recent_ = TRecentFiles(recent);
  settings_ = values;
  WriteSettings(values);
  RebuildRecentMenu();
  ApplyFormats(values);
  ApplyFontSize(values.FontSize);
  log_.SetBudget(static_cast<std::size_t>(values.LogBudgetMiB) << 20);
  // The views show the new formats at once.
  memoryModel_->Snapshot(machine_, MemoryFormat(), true);
  if (registerPanel_->SelectedSlot() >= 0) RegSeLChange();
  if (session_.StepsTaken() > 0) FillFastGrids();
  if (values.DefinitionsPath != definitions) ApplyDefinitions(values.DefinitionsPath);
}

void TMainWindow::resetbtnClick() { session_.Reset(); }

// Every line goes, and the log's memory to the system; the profile keeps its
// totals, the timeline what the log still holds (nothing).
void TMainWindow::ClearLog() {
  // Also between the steps of a run.
  if (session_.Busy()) return;
  log_.Clear();
  recorder_.LogCleared();
}

void TMainWindow::restartbtnClick() {
  const bool reloads = session_.ProgramLoaded() && !session_.Busy() && !session_.Running();
  session_.Restart();
  // The editor marks a syntax error of the reloaded file as a load does.
  if (reloads) NoteLoad(QString::fromStdString(session_.ProgramPath()), session_.ProgramLoaded());
}

void TMainWindow::stepbtnClick() { session_.Step(); }

void TMainWindow::runbtnClick() {
  if (session_.Running()) {
    session_.Run();  // asks the running run to stop after its step
    return;
  }
  if (session_.Busy()) return;
  Present();  // shows the stop face of the run button before the run starts
  stepBackAction_->setEnabled(false);
  runAction_->setIcon(MakeIcon(TIconKind::Stop));
  runIconShown_ = true;
  session_.Run();
}

void TMainWindow::ToolButton12Click() {
  // A missing document is not reported.
  const QString help = HelpDocument();
  if (!help.isEmpty()) dialogs_.OpenDocument(help);
}

void TMainWindow::ToolButton14Click() {
  if (dialogs_.AskOkCancel(QStringLiteral("Exit"), QStringLiteral("Are you sure?"))) close();
}

void TMainWindow::codeMouseDown() { session_.ToggleBreakpoint(); }

bool TMainWindow::SelectedProgramLine(int& line, int& unit) {
  if (!session_.ProgramLoaded()) return false;
  const TCodeView& code = session_.Code();
  line = code.LineOfRow(machine_, code.SelectedRow());
  unit = code.SelectedColumn() == TCodeView::kColumnLower ? 1 : 0;
  return line >= 0 && line < machine_.LineCount;
}

void TMainWindow::ShowCodeMenu(const QPoint& globalPosition) {
  const TCodeView& code = session_.Code();
  int line = 0;
  int unit = 0;
  const bool onLine = SelectedProgramLine(line, unit);
  const QString topic = onLine ? HelpTopic(machine_, line, unit) : QString();
  toogleAction_->setEnabled(!code.Cell(TCodeView::kColumnLower, code.SelectedRow()).empty());
  editLineAction_->setEnabled(onLine);
  helpTopicAction_->setText(topic.isEmpty() ? QStringLiteral("Help on topic ...")
                                            : QStringLiteral("Help on topic ... (%1)").arg(topic));
  codeMenu_->popup(globalPosition);
}

// Opens the editor at the source line of the selected program line.
void TMainWindow::EditLineClick() {
  int line = 0;
  int unit = 0;
  if (!SelectedProgramLine(line, unit)) return;
  if (!ShowInEditor(QString::fromStdString(session_.ProgramPath()))) return;
  const TSourceLineMap lines = MapSourceLines(editorPage_->Bytes().toStdString());
  ShowTab(QStringLiteral("Editor"));
  editorPage_->GoToLine(std::max(0, lines.TextLineOfProgram(line)));
}

// The help document at the entry of the selected instruction.
void TMainWindow::HelpOnTopicClick() {
  const QString help = HelpDocument();
  if (help.isEmpty()) return;
  int line = 0;
  int unit = 0;
  const QString topic = SelectedProgramLine(line, unit) ? HelpTopic(machine_, line, unit) : QString();
  dialogs_.OpenDocument(topic.isEmpty() ? help : help + QLatin1Char('#') + topic);
}

void TMainWindow::profileExportClick() {
  const QString path = dialogs_.SaveFile(QStringLiteral("Comma-separated values (*.csv);;All files (*)"));
  if (path.isEmpty()) return;
  const std::string csv = recorder_.Profile().Csv([this](int line, int unit) {
    TCodeView& code = session_.Code();
    return code.Cell(TCodeView::kColumnUpper + unit, code.RowOfLine(machine_, line));
  });
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write(csv.data(), static_cast<qint64>(csv.size())) != static_cast<qint64>(csv.size())) {
    dialogs_.ShowError(
        QStringLiteral("Cannot write the profile to \"%1\": %2").arg(path, file.errorString()));
  }
}

void TMainWindow::CopyLanes(TLaneCopy& copy) const {
  for (int slot = 0; slot < kRegisterCount; ++slot) {
    const TRegister& reg = machine_.Regs[slot];
    copy[static_cast<std::size_t>(slot)] = {reg.X, reg.Y, reg.Z, reg.W};
  }
}

// A step begins: what it changes is marked when its refreshes are shown.
// Only flags here, so that a run pays nothing per step for the marks.
void TMainWindow::StepBegun() {
  regsStepped_ = true;
  memoryModel_->StepBegun();
  fastVIModel_->StepBegun();
  fastVFModel_->StepBegun();
}

// A load, reset or restart: nothing a step did is marked any more.
void TMainWindow::ForgetChanges() {
  CopyLanes(regsBase_);
  regsMarking_ = false;
  regsStepped_ = false;
  registerPanel_->MarkChangedLanes({});
  memoryModel_->ClearMarks(machine_.DataMemory);
  fastVIModel_->ClearMarks(machine_);
  fastVFModel_->ClearMarks(machine_);
}

void TMainWindow::MainTabChanged() {
  if (mainTabs_->currentWidget() == profilePage_) profilePage_->Publish();
  if (mainTabs_->currentWidget() == timelinePage_) timelinePage_->View()->Sync();
}

void TMainWindow::memorySetEditText(int column, int row, const QString& text) {
  if (column < 1 || column > 4 || row < 1 || row > kMemoryQuadwords) return;
  const int word = TMemoryModel::WordOfColumn(column);
  const uint32_t value = ReadMemoryWord(text.toStdString(), MemoryFormat());
  session_.NoteMemoryEdit(row - 1);
  machine_.DataMemory[row - 1].Words[word] = value;
  machine_.MarkMemoryWritten(row - 1);  // the next refresh copies it
  memoryModel_->NoteWritten(row - 1, word, value);
}

void TMainWindow::LaneExit(int lane, const QString& text) {
  const int slot = registerPanel_->SelectedSlot();
  const TLaneEdit outcome = ApplyLaneEdit(machine_, slot, lane, text.toStdString(), registerPanel_->Format());
  if (outcome == TLaneEdit::Written && slot >= 0) {
    session_.NoteRegisterEdit();
    // An edit is no change of a step.
    const TRegister& reg = machine_.Regs[slot];
    regsBase_[static_cast<std::size_t>(slot)] =
        regsBefore_[static_cast<std::size_t>(slot)] = {reg.X, reg.Y, reg.Z, reg.W};
    fastVIModel_->NoteWritten(machine_, slot);
    fastVFModel_->NoteWritten(machine_, slot);
  }
  switch (outcome) {
    case TLaneEdit::Written:
    case TLaneEdit::NotWritten: registerPanel_->MarkLaneUnchanged(lane); break;
    case TLaneEdit::Refused:
      dialogs_.ShowMessage(QString::fromLatin1(kVIOneValueText));
      registerPanel_->ClearLane(lane);
      break;
    case TLaneEdit::ClearField: registerPanel_->ClearLane(lane); break;
  }
}

void TMainWindow::closeEvent(QCloseEvent* event) {
  if (session_.Running() || session_.Busy()) {
    // The run ends after its current step; the window closes then.
    session_.RequestStop();
    closePending_ = true;
    event->ignore();
    return;
  }
  closePending_ = false;
  event->accept();
}

}  // namespace zarvik
