#include "server/window/RegistryWindow.h"

#include <QCloseEvent>
#include <QFont>
#include <QHeaderView>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <string>

#include "protocol/text/Cp1252.h"
#include "protocol/wire/Wire.h"
#include "server/host/ControlCommands.h"

namespace kv::srv {

namespace {
constexpr int kColumnWidths[TRegistry::kColumns] = {17, 111, 86, 98, 48, 44, 37, 63, 64};
constexpr int kRowHeight = 16;
}  // namespace

TForm1::TForm1(TServerHost& host, QWidget* parent)
    : QWidget(parent), host_(host), model_(host.Server().Cad()) {
  Build();
}

void TForm1::Build() {
  Server().WatchRegistry({[this](int row, int col) { model_.CellChanged(row, col); },
                          [this](int row) { model_.RowAppended(row); },
                          [this] { model_.Reset(); }});
  host_.Watch(this);
  setWindowTitle("srvKV");
  // Wide enough for every column and tall enough for twenty rows of the grid.
  resize(602, 400);
  move(192, 107);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  Cad = new QTableView(this);
  Cad->setObjectName("Cad");
  QFont font("Arial");
  font.setPixelSize(11);
  Cad->setFont(font);
  Cad->setModel(&model_);
  Cad->setSelectionBehavior(QAbstractItemView::SelectRows);
  Cad->setSelectionMode(QAbstractItemView::SingleSelection);
  Cad->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Cad->setShowGrid(true);
  Cad->setWordWrap(false);
  Cad->verticalHeader()->hide();
  Cad->verticalHeader()->setMinimumSectionSize(kRowHeight);
  Cad->verticalHeader()->setDefaultSectionSize(kRowHeight);
  Cad->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  QHeaderView* header = Cad->horizontalHeader();
  header->setFont(font);
  header->setMinimumSectionSize(1);
  header->setFixedHeight(kRowHeight);
  header->setHighlightSections(false);
  for (int c = 0; c < TRegistry::kColumns; ++c) Cad->setColumnWidth(c, kColumnWidths[c]);
  // The registry's order until the operator clicks a column's header.
  header->setSortIndicator(-1, Qt::AscendingOrder);
  Cad->setSortingEnabled(true);
  layout->addWidget(Cad);

  // Shown only once there is something to report, so the grid fills the window until then.
  status_ = new QLabel(this);
  status_->setObjectName("status");
  status_->setFont(font);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  status_->hide();
  layout->addWidget(status_);

  // Who is here, always in sight under the grid; refreshed once a second.
  counts_ = new QLabel(this);
  counts_->setObjectName("counts");
  counts_->setFont(font);
  counts_->setContentsMargins(2, 1, 2, 1);
  counts_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(counts_);
  ShowCounts();

  Cad->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Cad, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    const QModelIndex index = Cad->indexAt(at);
    if (!index.isValid()) return;
    std::unique_ptr<QMenu> menu(RowMenu(model_.RegistryRow(index.row()) - 1));
    menu->exec(Cad->viewport()->mapToGlobal(at));
  });

  // A new player's row comes into sight, unless the operator is looking at a row of their own.
  connect(&model_, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int, int last) {
            if (Cad->selectionModel()->hasSelection()) return;
            if (model_.SortColumn() < 0)
              Cad->scrollToBottom();
            else  // where the order puts it, in the columns in sight
              Cad->scrollTo(model_.index(last, std::max(0, Cad->columnAt(0))));
          });

  countsTimer_.setInterval(1000);
  connect(&countsTimer_, &QTimer::timeout, this, [this] { ShowCounts(); });
  countsTimer_.start();
}

TForm1::~TForm1() {
  host_.Watch(nullptr);
  Server().WatchRegistry({});
}

void TForm1::closeEvent(QCloseEvent* event) {
  host_.FormDestroy();
  event->accept();
}

void TForm1::showEvent(QShowEvent* event) {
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
  status_->setToolTip(latestError_);
  status_->show();
}

void TForm1::ShowCounts() {
  const std::vector<int>& online = Server().Cad().OnlineRows();
  int inTanks = 0, inLine = 0;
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
  if (!round.empty()) counts_->setText(counts_->text() + "   " + FromCp1252(round));
}

}  // namespace kv::srv
