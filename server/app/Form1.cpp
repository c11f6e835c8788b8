/*
 * Hosts the server in a Qt window and acts as its port to the world. The window owns the TServer,
 * the grid that shows the registry, the UDP port, two timers and a log sink; datagrams go out
 * through UDP1, and errors are logged and shown on a status label. The constructor passes incoming
 * datagrams to the server. Timer1 runs a server tick every 40 ms and, every 25 ticks, refreshes
 * the log and the dropped-datagram count; Timer2 calls Timer2Timer once a minute. FormCreate
 * starts the server and both timers once, and FormDestroy stops them, detaches the receive handler
 * and lets the server finish; it runs at most once, whether from closing the window or from the
 * destructor.
 */
#include "Form1.h"

#include <QCloseEvent>
#include <QFont>
#include <QHeaderView>
#include <QVBoxLayout>
#include <atomic>
#include <chrono>

#include "Cp1252.h"
#include "Wire.h"

namespace kv {

namespace {
constexpr int kColumnWidths[TRegistry::kColumns] = {17, 111, 86, 98, 48, 44, 37, 63, 64};
constexpr int kRowHeight = 16;

// Qt's own warnings take the same way as our lines: never a write on the tick's thread.
std::atomic<TLogSink*> qtSink{nullptr};
// The handler that was in place before this window installed its own, so the destructor can put it
// back.
QtMessageHandler previousHandler = nullptr;

void ToSink(QtMsgType, const QMessageLogContext&, const QString& text) {
  // After the destructor clears the sink, Qt messages are dropped here.
  if (TLogSink* sink = qtSink.load()) sink->Line("srvKV: Qt: " + text.toLocal8Bit().toStdString());
}

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

namespace {
TServerSetup Setup(std::string exeDir, std::uint32_t seed, std::string ownAddress,
                   std::size_t maxOnline, TWorker& checker, TWorker& saver) {
  TServerSetup setup;
  setup.exeDir = std::move(exeDir);
  setup.seed = seed;
  setup.ownAddress = std::move(ownAddress);
  setup.checker = &checker;
  setup.saver = &saver;
  setup.maxOnline = maxOnline;
  return setup;
}
}  // namespace

TForm1::TForm1(std::string exeDir, std::uint32_t seed, std::string ownAddress,
               std::size_t maxOnline, QWidget* parent)
    : QWidget(parent),
      server_(*this,
              Setup(std::move(exeDir), seed, std::move(ownAddress), maxOnline, checker_, saver_)),
      model_(server_.Cad()) {
  setWindowTitle("Form1");
  // The sink is published before the handler is installed, so ToSink has a target from its first
  // call.
  qtSink.store(&log_);
  previousHandler = qInstallMessageHandler(ToSink);
  // Client area 602 x 125; a window manager's frame brings the outer size to 610 x 152.
  resize(602, 125);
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
  layout->addWidget(Cad);

  // Shown only once there is something to report, so the grid fills the window until then.
  status_ = new QLabel(this);
  status_->setObjectName("status");
  status_->setFont(font);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  status_->hide();
  layout->addWidget(status_);

  UDP1.LocalPort = kServerPort;
  UDP1.RemotePort = kClientPort;
  // The sender's port is ignored; only its address reaches the server.
  UDP1.OnDataReceived = [this](std::string_view bytes, const std::string& fromIp, int) {
    server_.UDP1DataReceived(bytes, fromIp);
  };
  // A datagram that is too large is only counted by the server; its bytes go no further.
  UDP1.OnOversize = [this](const std::string&) { server_.OversizeDropped(); };
  // A burst waits for the next turn of the event loop instead of holding back a tick.
  UDP1.MaxPerWakeup = 64;

  Timer1.setTimerType(Qt::PreciseTimer);
  Timer1.setInterval(40);
  connect(&Timer1, &QTimer::timeout, this, [this] {
    server_.Timer1Timer();
    // The count of dropped datagrams, refreshed once a second at most.
    if (++ticksSinceStatus_ >= 25) {
      ticksSinceStatus_ = 0;
      log_.Tick(NowMs());
      // The label is redrawn only when the dropped count has changed since it was last shown.
      if (server_.DroppedDatagrams() != shownDropped_) ShowStatus();
    }
  });
  Timer2.setInterval(60000);
  connect(&Timer2, &QTimer::timeout, this, [this] { server_.Timer2Timer(); });
}

TForm1::~TForm1() {
  FormDestroy();
  // The old handler is restored only while this window's sink is still the one installed.
  if (qtSink.load() == &log_) {
    qInstallMessageHandler(previousHandler);
    qtSink.store(nullptr);
  }
}

bool TForm1::Bind() { return UDP1.Bind(); }

void TForm1::FormCreate() {
  // created_ makes a second call do nothing, so the server and the timers are started once.
  if (created_) return;
  created_ = true;
  server_.FormCreate();
  Timer1.start();
  Timer2.start();
}

void TForm1::FormDestroy() {
  // Nothing is torn down before FormCreate has run, and the teardown happens only once, although
  // both closeEvent and the destructor call this.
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
  // UDP1 holds one remote host at a time, so the host is set before each datagram.
  UDP1.RemoteHost = host;
  UDP1.Send(bytes);
}

void TForm1::ReportError(const std::string& text) {
  // The error text is in cp1252 and is converted before it is logged and shown.
  latestError_ = FromCp1252(text);
  log_.Error("srvKV: " + latestError_.toLocal8Bit().toStdString(), NowMs());
  ShowStatus();
}

void TForm1::Note(const std::string& line) { log_.Line(line); }

void TForm1::ShowStatus() {
  QString text = latestError_;
  // shownDropped_ is updated here so that the timer compares against the count now on screen.
  shownDropped_ = server_.DroppedDatagrams();
  if (shownDropped_ > 0) {
    if (!text.isEmpty()) text += "   ";
    text += QString("Datagrams dropped: %1").arg(shownDropped_);
  }
  status_->setText(text);
  status_->setToolTip(text);
  status_->show();
}

}  // namespace kv
