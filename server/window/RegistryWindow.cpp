#include "server/window/RegistryWindow.h"

#include <QCloseEvent>
#include <QFont>
#include <QHeaderView>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <memory>

#include "protocol/text/Cp1252.h"
#include "protocol/wire/Wire.h"
#include "server/app/Control.h"
#include "server/app/QtMessages.h"
#include "server/base/Clock.h"
#include "server/base/ReceiveBuffer.h"

namespace kv::srv {

namespace {
constexpr int kColumnWidths[TRegistry::kColumns] = {17, 111, 86, 98, 48, 44, 37, 63, 64};
constexpr int kRowHeight = 16;

// Qt's own warnings take the same way as our lines: never a write on the tick's thread.
std::atomic<TLogSink*> qtSink{nullptr};
QtMessageHandler previousHandler = nullptr;

void ToSink(QtMsgType, const QMessageLogContext&, const QString& text) {
  TLogSink* sink = qtSink.load();
  if (!sink) return;
  if (const std::optional<std::string> line = QtMessageLine(text, WallMs())) sink->Line(*line);
}
}  // namespace

namespace {
TServerSetup Setup(std::string exeDir, std::uint32_t seed, std::string ownAddress, TBotOptions bots,
                   std::size_t maxOnline, int matchHits, std::string name, TWorker& checker,
                   TWorker& saver, TWorker& journal) {
  TServerSetup setup;
  setup.bots = bots.count;
  setup.botLevel = bots.level;
  setup.exeDir = std::move(exeDir);
  setup.seed = seed;
  setup.ownAddress = std::move(ownAddress);
  setup.checker = &checker;
  setup.saver = &saver;
  setup.journal = &journal;
  setup.maxOnline = maxOnline;
  setup.matchHits = matchHits;
  setup.name = std::move(name);
  return setup;
}
}  // namespace

TForm1::TForm1(std::string exeDir, std::uint32_t seed, std::string ownAddress, TBotOptions bots,
               std::size_t maxOnline, int matchHits, std::string name, QWidget* parent)
    : QWidget(parent),
      server_(*this, Setup(std::move(exeDir), seed, std::move(ownAddress), bots, maxOnline,
                           matchHits, std::move(name), checker_, saver_, journal_)),
      model_(server_.Cad()) {
  Build();
}

TForm1::TForm1(TRooms& rooms, QWidget* parent)
    : QWidget(parent), server_(*this, rooms), model_(server_.Cad()) {
  Build();
}

void TForm1::Build() {
  server_.WatchRegistry({[this](int row, int col) { model_.CellChanged(row, col); },
                         [this](int row) { model_.RowAppended(row); }, [this] { model_.Reset(); }});
  setWindowTitle("srvKV");
  qtSink.store(&log_);
  previousHandler = qInstallMessageHandler(ToSink);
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

  UDP1.LocalPort = kServerPort;
  UDP1.RemotePort = kClientPort;
  UDP1.OnDataReceived = [this](std::string_view bytes, const std::string& fromIp, int) {
    server_.UDP1DataReceived(bytes, fromIp);
  };
  UDP1.OnOversize = [this](const std::string& fromIp) { server_.OversizeDropped(fromIp); };
  // A burst waits for the next turn of the event loop instead of holding back a tick.
  UDP1.MaxPerWakeup = 64;

  Timer1.setTimerType(Qt::PreciseTimer);
  Timer1.setInterval(40);
  connect(&Timer1, &QTimer::timeout, this, [this] {
    server_.Timer1Timer();
    // The counts, refreshed once a second.
    if (++ticksSinceStatus_ >= 25) {
      ticksSinceStatus_ = 0;
      log_.Tick(SteadyMs());
      ShowCounts();
    }
  });
  Timer2.setInterval(60000);
  connect(&Timer2, &QTimer::timeout, this, [this] { server_.Timer2Timer(); });
}

TForm1::~TForm1() {
  FormDestroy();
  server_.WatchRegistry({});
  if (qtSink.load() == &log_) {
    qInstallMessageHandler(previousHandler);
    qtSink.store(nullptr);
  }
}

bool TForm1::Bind() {
  if (!UDP1.Bind()) return false;
  const std::string note = ReceiveBufferNote(UDP1.SetReceiveBuffer(kReceiveBufferWanted));
  if (!note.empty()) log_.Line(note);
  return true;
}

void TForm1::FormCreate() {
  if (created_) return;
  created_ = true;
  server_.FormCreate();
  ShowCounts();
  Timer1.start();
  Timer2.start();
}

void TForm1::FormDestroy() {
  if (!created_ || destroyed_) return;
  destroyed_ = true;
  Timer1.stop();
  Timer2.stop();
  UDP1.OnDataReceived = nullptr;  // nothing may change the registry after it is written
  server_.FormDestroy();
}

void TForm1::closeEvent(QCloseEvent* event) {
  FormDestroy();
  event->accept();
}

void TForm1::SendDatagram(const std::string& host, std::string_view bytes) {
  UDP1.RemoteHost = host;
  UDP1.Send(bytes);
}

void TForm1::SendToEach(const std::vector<std::string_view>& hosts,
                        const std::vector<std::string>& messages) {
  UDP1.SendEach(hosts, messages);
}

void TForm1::ReportError(const std::string& text) {
  latestError_ = FromCp1252(text);
  // Stamped as every other line of the console, so that an error can be placed among them.
  log_.Error(TEventLog::Stamp(WallMs()) + " srvKV: " + latestError_.toLocal8Bit().toStdString(),
             SteadyMs());
  ShowStatus();
}

void TForm1::Note(const std::string& line) {
  log_.Line(line);
}

QMenu* TForm1::RowMenu(int row) {
  auto* menu = new QMenu(this);
  const std::string nick = FromCp1252(server_.Cad().Nick(row + 1)).toStdString();
  for (const auto& [label, command] : {std::pair{"Expulsar", "kick"}, std::pair{"Banir", "ban"}}) {
    menu->addAction(QString("%1 %2").arg(label, QString::fromStdString(nick)), this,
                    [this, verb = std::string(command), nick] {
                      const srv::TAnswer answer = srv::RunControlCommand(server_, {verb, nick});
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
  const std::vector<int>& online = server_.Cad().OnlineRows();
  int inTanks = 0, inLine = 0;
  for (int n = 1; n <= kSlots; ++n) inTanks += server_.Battle().Present(n) ? 1 : 0;
  for (int row : online)
    if (server_.Cad().Jg(row) > kSlots) ++inLine;
  counts_->setText(
      QString("Online: %1   Nos tanques: %2   Na fila: %3   Datagramas descartados: %4")
          .arg(online.size())
          .arg(inTanks)
          .arg(inLine)
          .arg(server_.DroppedDatagrams()));
  // Computer-driven tanks (among those in tanks), when the server keeps any.
  if (server_.Seating().BotTarget() > 0)
    counts_->setText(counts_->text() +
                     QString::fromUtf8("   Rob\u00f4s: %1").arg(server_.Seating().BotsInPlay()));
  // In a match: the round and who leads it, or who won it while the next one waits.
  const TScore& score = server_.Score();
  if (score.MatchHits() > 0) {
    const int goal = score.MatchHits();
    QString round = QString::fromUtf8("   Rodada %1 (at\u00e9 %2 %3): ")
                        .arg(QString::number(score.Rounds() + (score.RoundOver() ? 0 : 1)),
                             QString::number(goal), goal == 1 ? "acerto" : "acertos");
    const int leader = score.RoundOver() ? score.Winner() : score.Leader(server_.Battle());
    if (leader == 0) {
      round += "nenhum acerto ainda";
    } else {
      // One arg() for all: a nickname holding "%2" stays as it is.
      const int hits = score.Figures(leader).given;
      round +=
          (score.RoundOver() ? QString("vencida por %1 com %2 %3") : QString("%1 lidera com %2 %3"))
              .arg(FromCp1252(server_.Seating().Seat(leader).nick), QString::number(hits),
                   hits == 1 ? "acerto" : "acertos");
    }
    counts_->setText(counts_->text() + round);
  }
}

}  // namespace kv::srv
