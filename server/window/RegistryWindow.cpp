/*
 * Shows the server's registry in a grid with a live line of counts under it, and places and sizes
 * the window for its screen. RegistryLayout scales each designed length by the screen's quarters,
 * and FitScreen applies that layout to the window, its fonts, rows and columns. Build connects the
 * registry's notices to the model, registers the window as the host's observer, and starts a
 * one-second timer that rebuilds the counts line. The destructor removes both registrations,
 * because the registry callbacks and the observer keep a pointer to this window.
 */
#include "server/window/RegistryWindow.h"

#include <QCloseEvent>
#include <QFont>
#include <QHeaderView>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <string>

#include "protocol/text/Cp1252.h"
#include "protocol/wire/WindowScale.h"
#include "protocol/wire/Wire.h"
#include "server/host/ControlCommands.h"

namespace kv::srv {

namespace {
// As designed, at 1024 x 768 and below.
constexpr int kColumnWidths[TRegistry::kColumns] = {17, 111, 86, 98, 48, 44, 37, 63, 64};
constexpr int kRowHeight = 16;
constexpr int kFontPixels = 11;
// Wide enough for every column and tall enough for twenty rows of the grid.
constexpr QRect kGeometry(192, 107, 602, 400);
}  // namespace

TRegistryLayout RegistryLayout(int screenW, int screenH) {
  TRegistryLayout l;
  l.quarters = ScaleQuartersFor(screenW, screenH);
  // Each designed length goes through the same ScaledLength with the same quarters, so the window,
  // font, rows, columns and margins all grow together.
  const auto s = [q = l.quarters](int designed) { return ScaledLength(designed, q); };
  l.geometry =
      QRect(s(kGeometry.x()), s(kGeometry.y()), s(kGeometry.width()), s(kGeometry.height()));
  l.fontPixels = s(kFontPixels);
  l.rowHeight = s(kRowHeight);
  for (int c = 0; c < TRegistry::kColumns; ++c) l.columns[std::size_t(c)] = s(kColumnWidths[c]);
  l.margin = s(2);
  l.marginV = s(1);
  return l;
}

TForm1::TForm1(TServerHost& host, QWidget* parent)
    : QWidget(parent), host_(host), model_(host.Server().Cad()) {
  Build();
}

void TForm1::Build() {
  // The three callbacks only note a cell change, note an appended row, or reset the model; the
  // grid catches up later, when the model flushes.
  Server().WatchRegistry({[this](int row, int col) { model_.CellChanged(row, col); },
                          [this](int row) { model_.RowAppended(row); },
                          [this] { model_.Reset(); }});
  host_.Watch(this);
  setWindowTitle("srvKV");

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  Cad = new QTableView(this);
  Cad->setObjectName("Cad");
  Cad->setModel(&model_);
  Cad->setSelectionBehavior(QAbstractItemView::SelectRows);
  Cad->setSelectionMode(QAbstractItemView::SingleSelection);
  Cad->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Cad->setShowGrid(true);
  Cad->setWordWrap(false);
  Cad->verticalHeader()->hide();
  Cad->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  QHeaderView* header = Cad->horizontalHeader();
  header->setMinimumSectionSize(1);
  header->setHighlightSections(false);
  // The registry's order until the operator clicks a column's header.
  header->setSortIndicator(-1, Qt::AscendingOrder);
  Cad->setSortingEnabled(true);
  layout->addWidget(Cad);

  // Shown only once there is something to report, so the grid fills the window until then.
  status_ = new QLabel(this);
  status_->setObjectName("status");
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  status_->hide();
  layout->addWidget(status_);

  // Who is here, always in sight under the grid; refreshed once a second.
  counts_ = new QLabel(this);
  counts_->setObjectName("counts");
  counts_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(counts_);
  // Without a screen, the layout is worked out for 800 x 600.
  const QRect screenRect = screen() != nullptr ? screen()->geometry() : QRect(0, 0, 800, 600);
  FitScreen(screenRect.size());
  ShowCounts();

  Cad->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Cad, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    const QModelIndex index = Cad->indexAt(at);
    if (!index.isValid()) return;
    // RowMenu counts players from 0, while RegistryRow gives the 1-based registry row; the
    // unique_ptr deletes the menu once the blocking exec returns.
    std::unique_ptr<QMenu> menu(RowMenu(model_.RegistryRow(index.row()) - 1));
    menu->exec(Cad->viewport()->mapToGlobal(at));
  });

  // A new player's row comes into sight, unless the operator is looking at a row of their own.
  connect(&model_, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int, int last) {
            // A selected row means the operator is looking at something, so the grid is not
            // scrolled away from it.
            if (Cad->selectionModel()->hasSelection()) return;
            // In the registry's order, new rows are always appended at the end; when sorted,
            // columnAt(0) is -1 if no column is under the left edge, hence the clamp to 0.
            if (model_.SortColumn() < 0)
              Cad->scrollToBottom();
            else  // where the order puts it, in the columns in sight
              Cad->scrollTo(model_.index(last, std::max(0, Cad->columnAt(0))));
          });

  countsTimer_.setInterval(1000);
  connect(&countsTimer_, &QTimer::timeout, this, [this] { ShowCounts(); });
  countsTimer_.start();
}

void TForm1::FitScreen(QSize screen) {
  layout_ = RegistryLayout(screen.width(), screen.height());
  const TRegistryLayout& l = layout_;
  resize(l.geometry.size());
  move(l.geometry.topLeft());
  // The grid, its header and both labels share one Arial font at the scaled pixel size.
  QFont font("Arial");
  font.setPixelSize(l.fontPixels);
  for (QWidget* w : {static_cast<QWidget*>(Cad), static_cast<QWidget*>(Cad->horizontalHeader()),
                     static_cast<QWidget*>(status_), static_cast<QWidget*>(counts_)})
    w->setFont(font);
  Cad->verticalHeader()->setMinimumSectionSize(l.rowHeight);
  Cad->verticalHeader()->setDefaultSectionSize(l.rowHeight);
  Cad->horizontalHeader()->setFixedHeight(l.rowHeight);
  for (int c = 0; c < TRegistry::kColumns; ++c) Cad->setColumnWidth(c, l.columns[std::size_t(c)]);
  counts_->setContentsMargins(l.margin, l.marginV, l.margin, l.marginV);
}

TForm1::~TForm1() {
  host_.Watch(nullptr);
  // An empty set of callbacks means the registry no longer calls into this window's model.
  Server().WatchRegistry({});
}

void TForm1::closeEvent(QCloseEvent* event) {
  // The host is told before the event is accepted, so the server closes together with the window.
  host_.FormDestroy();
  event->accept();
}

void TForm1::showEvent(QShowEvent* event) {
  // The counts are refreshed right away, so the window does not wait for the timer's first second.
  ShowCounts();
  QWidget::showEvent(event);
}

void TForm1::ErrorReported(const std::string& text) {
  latestError_ = FromCp1252(text);
  ShowStatus();
}

QMenu* TForm1::RowMenu(int row) {
  auto* menu = new QMenu(this);
  const std::string nick = FromCp1252(Server().Cad().Nick(row + 1)).toStdString();
  for (const auto& [label, command] : {std::pair{"Expulsar", "kick"}, std::pair{"Banir", "ban"}}) {
    // Each action copies its verb and the nickname taken when the menu was built, so it still
    // names that player if the grid's order changes before a click.
    menu->addAction(QString("%1 %2").arg(label, QString::fromStdString(nick)), this,
                    [this, verb = std::string(command), nick] {
                      const srv::TAnswer answer = RunControlCommand(Server(), {verb, nick});
                      latestError_ = QString::fromStdString(answer.text).trimmed();
                      ShowStatus();
                    });
  }
  return menu;
}

void TForm1::ShowStatus() {
  status_->setText(latestError_);
  // The tooltip holds the whole text for when the label is narrower than the message.
  status_->setToolTip(latestError_);
  status_->show();
}

void TForm1::ShowCounts() {
  const std::vector<int>& online = Server().Cad().OnlineRows();
  int inTanks = 0, inLine = 0;
  // Tanks are counted by the battle's occupied slots 1..kSlots, while "in line" counts online
  // players whose Jg is above kSlots.
  for (int n = 1; n <= kSlots; ++n) inTanks += Server().Battle().Present(n) ? 1 : 0;
  for (int row : online)
    if (Server().Cad().Jg(row) > kSlots) ++inLine;
  counts_->setText(
      QString("Online: %1   Nos tanques: %2   Na fila: %3   Datagramas descartados: %4")
          .arg(online.size())
          .arg(inTanks)
          .arg(inLine)
          .arg(Server().DroppedDatagrams()));
  // Computer-driven tanks (among those in tanks), when the server keeps any.
  if (Server().Seating().BotTarget() > 0)
    counts_->setText(counts_->text() +
                     QString::fromUtf8("   Rob\u00f4s: %1").arg(Server().Seating().BotsInPlay()));
  // In a match: the round and who leads it, or who won it while the next one waits.
  const std::string round = RoundText(Server().Score(), Server().Battle(), kRoundWordsOnScreen,
                                      [this](int n) { return Server().Seating().Seat(n).nick; });
  // RoundText returns an empty string outside a round, and then nothing is added to the counts
  // line.
  if (!round.empty()) counts_->setText(counts_->text() + "   " + FromCp1252(round));
}

}  // namespace kv::srv
