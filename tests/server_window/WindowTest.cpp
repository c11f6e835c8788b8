// The srvKV window on the offscreen platform.
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <array>
#include <fstream>

#include "server/door/PasswordHash.h"
#include "server/window/RegistryWindow.h"
#include "tests/common/Files.h"
#include "tests/server_window/AppEnvironment.h"

namespace kv::test {
namespace {

// Players registered here log in with their password at once: the cheapest hash will do.
const TPwCost kCheap{1, 8192};

// A new player's password is hashed on the checker thread: the row comes when that is done.
bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    host_ = std::make_unique<srv::TServerHost>(Setup());
    form_ = std::make_unique<srv::TForm1>(*host_);
  }
  TServerSetup Setup() const {
    TServerSetup setup;
    setup.exeDir = dir_.path().toStdString() + "/";
    setup.seed = 7u;
    setup.ownAddress = "127.0.0.1";
    return setup;
  }
  // The window anew, over rooms of the test's own: players are registered straight into them.
  srv::TForm1& OverOwnRooms() {
    form_.reset();
    host_.reset();
    TServerSetup setup = Setup();
    setup.pwCost = kCheap;
    rooms_ = std::make_unique<TRooms>(std::move(setup));
    host_ = std::make_unique<srv::TServerHost>(*rooms_);
    form_ = std::make_unique<srv::TForm1>(*host_);
    return *form_;
  }
  QTemporaryDir dir_;
  std::unique_ptr<TRooms> rooms_;
  std::unique_ptr<srv::TServerHost> host_;
  std::unique_ptr<srv::TForm1> form_;
};

TEST_F(WindowTest, CaptionGeometryAndGrid) {
  srv::TForm1& f = *form_;
  f.Host().FormCreate();
  f.show();
  EXPECT_EQ(f.windowTitle(), "srvKV");
  EXPECT_EQ(f.pos(), QPoint(192, 107));
  EXPECT_EQ(f.size(), QSize(602, 400));
  // The grid fills the client area above the status line, which spans the window's width.
  auto* counts = f.findChild<QLabel*>("counts");
  ASSERT_NE(counts, nullptr);
  EXPECT_TRUE(counts->isVisible());
  EXPECT_EQ(f.Cad->geometry(), QRect(0, 0, 602, 400 - counts->height()));
  EXPECT_EQ(counts->geometry(), QRect(0, 400 - counts->height(), 602, counts->height()));
  EXPECT_LE(counts->height(), 20);

  const int widths[] = {17, 111, 86, 98, 48, 44, 37, 63, 64};
  ASSERT_EQ(f.Cad->model()->columnCount(), 9);
  for (int c = 0; c < 9; ++c) EXPECT_EQ(f.Cad->columnWidth(c), widths[c]) << c;
  EXPECT_EQ(f.Cad->verticalHeader()->defaultSectionSize(), 16);
  EXPECT_EQ(f.Cad->horizontalHeader()->height(), 16);
  EXPECT_FALSE(f.Cad->verticalHeader()->isVisible());
  EXPECT_EQ(f.Cad->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(f.Cad->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(f.Cad->font().family(), "Arial");
  EXPECT_EQ(f.Cad->font().pixelSize(), 11);

  EXPECT_EQ(f.Host().Timer1.interval(), 40);
  EXPECT_EQ(f.Host().Timer1.timerType(), Qt::PreciseTimer);
  EXPECT_EQ(f.Host().Timer2.interval(), 60000);
  EXPECT_TRUE(f.Host().Timer1.isActive());
  EXPECT_EQ(f.Host().UDP1.LocalPort, 9770);
  EXPECT_EQ(f.Host().UDP1.RemotePort, 9769);
}

// On a large screen the window scales as the client's does (a quarter at a time: 1.25 on
// 1920 x 1080, 1.75 on 2560 x 1440, 2.75 on 3840 x 2160): its place and size, the font, the
// rows and every column; up to 1024 x 768 it stays as designed.
TEST(RegistryLayout, ScalesAsTheClientsWindow) {
  using C = std::array<int, 9>;
  const struct {
    int w, h, quarters;
    QRect geometry;
    int font, row;
    C columns;
  } cases[] = {
      {800, 600, 4, {192, 107, 602, 400}, 11, 16, C{17, 111, 86, 98, 48, 44, 37, 63, 64}},
      {1024, 768, 4, {192, 107, 602, 400}, 11, 16, C{17, 111, 86, 98, 48, 44, 37, 63, 64}},
      {1366, 768, 4, {192, 107, 602, 400}, 11, 16, C{17, 111, 86, 98, 48, 44, 37, 63, 64}},
      {1920, 1080, 5, {240, 134, 753, 500}, 14, 20, C{21, 139, 108, 123, 60, 55, 46, 79, 80}},
      {2560, 1440, 7, {336, 187, 1054, 700}, 19, 28, C{30, 194, 151, 172, 84, 77, 65, 110, 112}},
      {3840,
       2160,
       11,
       {528, 294, 1656, 1100},
       30,
       44,
       C{47, 305, 237, 270, 132, 121, 102, 173, 176}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const srv::TRegistryLayout l = srv::RegistryLayout(c.w, c.h);
    EXPECT_EQ(l.quarters, c.quarters);
    EXPECT_EQ(l.geometry, c.geometry);
    EXPECT_TRUE(QRect(0, 0, c.w, c.h).contains(l.geometry));
    EXPECT_EQ(l.fontPixels, c.font);
    EXPECT_EQ(l.rowHeight, c.row);
    EXPECT_EQ(l.columns, c.columns);
  }
}

// The window takes that layout: on 2560 x 1440 the grid, its font and columns are 1.75 times as
// large, its text still fits its rows, and the grid fills the window above the counts' line; back
// on a small screen it is as designed again.
TEST_F(WindowTest, TheWindowScalesOnALargeScreen) {
  srv::TForm1& f = *form_;
  f.Host().FormCreate();
  f.FitScreen(QSize(2560, 1440));
  f.show();
  QCoreApplication::processEvents();
  auto* counts = f.findChild<QLabel*>("counts");
  ASSERT_NE(counts, nullptr);
  EXPECT_EQ(f.pos(), QPoint(336, 187));
  EXPECT_EQ(f.size(), QSize(1054, 700));
  EXPECT_EQ(f.Cad->geometry(), QRect(0, 0, 1054, 700 - counts->height()));
  const int widths[] = {30, 194, 151, 172, 84, 77, 65, 110, 112};
  for (int c = 0; c < 9; ++c) EXPECT_EQ(f.Cad->columnWidth(c), widths[c]) << c;
  EXPECT_EQ(f.Cad->verticalHeader()->defaultSectionSize(), 28);
  EXPECT_EQ(f.Cad->horizontalHeader()->height(), 28);
  for (const QWidget* w :
       {static_cast<const QWidget*>(f.Cad), static_cast<const QWidget*>(f.Cad->horizontalHeader()),
        static_cast<const QWidget*>(counts)}) {
    EXPECT_EQ(w->font().pixelSize(), 19) << w->objectName().toStdString();
    EXPECT_EQ(w->font().family(), "Arial");
  }
  EXPECT_LE(f.Cad->fontMetrics().height(), 28);
  EXPECT_GE(counts->height(), counts->fontMetrics().height());

  f.FitScreen(QSize(1024, 768));
  QCoreApplication::processEvents();
  EXPECT_EQ(f.size(), QSize(602, 400));
  EXPECT_EQ(f.Cad->columnWidth(1), 111);
  EXPECT_EQ(f.Cad->font().pixelSize(), 11);
  EXPECT_EQ(f.Cad->verticalHeader()->defaultSectionSize(), 16);
}

TEST_F(WindowTest, GridFollowsTheRegistryAndShowsCp1252) {
  srv::TForm1& f = *form_;
  f.Host().FormCreate();
  QAbstractItemModel& m = *f.Cad->model();
  EXPECT_EQ(m.rowCount(), 0);
  EXPECT_EQ(m.headerData(1, Qt::Horizontal).toString(), "Nick");
  EXPECT_EQ(m.headerData(8, Qt::Horizontal).toString(), "Jg");

  TServer& s = f.Server();
  // A new row is inserted into the view; the model is never reset for it.
  QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
  QSignalSpy reset(&m, &QAbstractItemModel::modelAboutToBeReset);
  s.UDP1DataReceived("#-/Jos\xE9|\x80|png:", "127.0.0.2");
  // A new address: the server asks it to show that it receives ("png:"), and a client's answer
  // registers it.
  s.UDP1DataReceived("#-/Jos\xE9|\x80|png:", "127.0.0.2");
  ASSERT_TRUE(WaitFor([&] { return m.rowCount() == 1; }));
  EXPECT_EQ(inserted.count(), 1);
  EXPECT_EQ(reset.count(), 0);
  EXPECT_EQ(m.data(m.index(0, 1)).toString(), QString::fromUtf8("José"));
  // Neither the password nor its hash is shown.
  EXPECT_TRUE(IsPasswordHash(s.Cad().Cell(colSenha, 1)));
  EXPECT_EQ(m.data(m.index(0, 2)).toString(), "******");
  EXPECT_EQ(m.data(m.index(0, 3)).toString(), "127.0.0.2");
  s.Timer2Timer();  // the ping marks everybody online as pinged
  EXPECT_EQ(m.data(m.index(0, 0)).toString(), "*");
  EXPECT_FALSE(m.flags(m.index(0, 1)) & Qt::ItemIsEditable);
}

TEST_F(WindowTest, LongCellsShowElidedAndPaint) {
  // A nickname line of 10 MB and an Ip cell of exactly 64 characters.
  const std::string nick(10 << 20, 'n');
  const std::string ip64(64, '1');
  {
    std::ofstream out(dir_.path().toStdString() + "/cadastro.txt", std::ios::binary);
    out << kHeader << "," << nick << ",pw," << ip64 << ",0,300,300,15,0,\r\n";
  }
  srv::TForm1& f = *form_;
  f.Host().FormCreate();
  f.show();
  QAbstractItemModel& m = *f.Cad->model();
  ASSERT_EQ(m.rowCount(), 1);
  EXPECT_EQ(m.data(m.index(0, 1)).toString(), QString(63, 'n') + QChar(0x2026));
  EXPECT_EQ(m.data(m.index(0, 3)).toString(), QString::fromStdString(ip64));
  // The window paints that row.
  const QImage shot = f.grab().toImage();
  EXPECT_EQ(shot.size(), QSize(602, 400));
}

TEST_F(WindowTest, ErrorsShowInTheWindowWithoutADialog) {
  srv::TForm1& f = *form_;
  f.Host().FormCreate();
  f.show();
  auto* status = f.findChild<QLabel*>("status");
  ASSERT_NE(status, nullptr);
  EXPECT_FALSE(status->isVisible());
  f.Server().UDP1DataReceived("#-/ana|pw|png:", "127.0.0.2");  // "png:" back: a new address
  f.Server().UDP1DataReceived("#-/ana|pw|png:", "127.0.0.2");  // the answer registers and joins
  ASSERT_TRUE(WaitFor([&] { return f.Server().Cad().RowCount() == 2; }));
  ASSERT_EQ(f.Server().Cad().Jg(1), 1);
  f.Server().UDP1DataReceived("#-/ana|pw|kdr:x", "127.0.0.2");
  f.Server().UDP1DataReceived("#-/ana|pw|kdr:y", "127.0.0.2");
  EXPECT_TRUE(status->isVisible());
  EXPECT_EQ(status->text(), "'y' is not a valid integer value");
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_LT(f.Cad->height(), 400 - 16);  // the grid makes room for it
}

TEST_F(WindowTest, TheStatusLineCountsPlayersAndDroppedDatagrams) {
  srv::TForm1& f = OverOwnRooms();
  f.Host().FormCreate();
  f.show();
  auto* counts = f.findChild<QLabel*>("counts");
  ASSERT_NE(counts, nullptr);
  EXPECT_EQ(counts->text(), "Online: 0   Nos tanques: 0   Na fila: 0   Datagramas descartados: 0");
  TServer& s = f.Server();
  s.OversizeDropped("127.0.0.7");
  rooms_->logIn.Register("x", HashPassword("Y", kCheap), "Y",
                         "127.0.0.7");  // known: no slow check in the way
  for (int i = 0; i < 5; ++i) s.UDP1DataReceived("#-/x|y|srv:", "127.0.0.7");  // one too many
  // Five more players: x and three of them in tanks, two in line; then one in a tank goes.
  for (int i = 2; i <= 6; ++i) {
    const std::string ip = "127.0.0." + std::to_string(10 + i);
    rooms_->logIn.Register("p" + std::to_string(i), HashPassword("Y", kCheap), "Y", ip);
    s.UDP1DataReceived("#-/p" + std::to_string(i) + "|y|png:", ip);
  }
  s.UDP1DataReceived("#-/p2|y|off:", "127.0.0.12");
  const QString want = "Online: 5   Nos tanques: 4   Na fila: 1   Datagramas descartados: 2";
  ASSERT_TRUE(WaitFor([&] { return counts->text() == want; }, 3000))
      << counts->text().toStdString();
  // The one who left is in line again after a new log-in, behind a full battle.
  s.UDP1DataReceived("#-/p2|y|png:", "127.0.0.12");
  s.UDP1DataReceived("#-/p2|y|png:", "127.0.0.12");  // the answer to the server's "png:"
  const QString want2 = "Online: 6   Nos tanques: 4   Na fila: 2   Datagramas descartados: 2";
  ASSERT_TRUE(WaitFor([&] { return counts->text() == want2; }, 3000))
      << counts->text().toStdString();
  EXPECT_FALSE(f.findChild<QLabel*>("status")->isVisible());  // no error to show
}

TEST_F(WindowTest, TheGridFollowsTheWindowAndKeepsNewRowsInSight) {
  srv::TForm1& f = OverOwnRooms();
  f.Host().FormCreate();
  f.show();
  auto* counts = f.findChild<QLabel*>("counts");
  ASSERT_NE(counts, nullptr);
  for (const QSize size : {QSize(900, 500), QSize(400, 90), QSize(602, 400)}) {
    f.resize(size);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.size(), size);
    EXPECT_EQ(f.Cad->geometry(), QRect(0, 0, size.width(), size.height() - counts->height()));
  }
  // Forty players: the last one in the view's bottom row.
  for (int i = 1; i <= 40; ++i)
    rooms_->logIn.Register("p" + std::to_string(i), HashPassword("Y", kCheap), "Y", "127.0.1.1");
  QCoreApplication::processEvents();
  const QModelIndex last = f.Cad->model()->index(39, 1);
  EXPECT_TRUE(f.Cad->viewport()->rect().contains(f.Cad->visualRect(last)))
      << f.Cad->visualRect(last).y();
  // A row the operator selected stays where it is.
  f.Cad->scrollToTop();
  f.Cad->selectRow(0);
  rooms_->logIn.Register("late", HashPassword("Y", kCheap), "Y", "127.0.1.1");
  QCoreApplication::processEvents();
  EXPECT_TRUE(f.Cad->viewport()->rect().contains(f.Cad->visualRect(f.Cad->model()->index(0, 1))));
}

}  // namespace
}  // namespace kv::test

namespace kv::test {
namespace {

// A grid row's context menu kicks or bans its player, as srvKV ctl does.
TEST_F(WindowTest, RowMenuKicksAndBans) {
  srv::TForm1& f = OverOwnRooms();
  f.Host().FormCreate();
  f.show();
  TServer& s = f.Server();
  for (const char* nick : {"ana", "bia"}) {
    const std::string ip = std::string("127.0.0.") + (nick[0] == 'a' ? "2" : "3");
    rooms_->logIn.Register(nick, HashPassword("Y", kCheap), "Y", ip);
    s.UDP1DataReceived(std::string("#-/") + nick + "|y|png:", ip);
  }
  ASSERT_TRUE(WaitFor([&] { return s.Cad().OnlineRows().size() == 2; }));
  auto* status = f.findChild<QLabel*>("status");
  ASSERT_NE(status, nullptr);

  const struct {
    int row;
    int action;
    QString label, answer;
    std::size_t online;
  } steps[] = {
      {0, 0, "Expulsar ana", "kicked \"ana\"", 1},
      {1, 1, "Banir bia", "banned \"bia\" for good, kicked", 0},
  };
  for (const auto& step : steps) {
    std::unique_ptr<QMenu> menu(f.RowMenu(step.row));
    ASSERT_EQ(menu->actions().size(), 2);
    QAction* action = menu->actions()[step.action];
    EXPECT_EQ(action->text(), step.label);
    action->trigger();
    EXPECT_EQ(status->text(), step.answer);
    EXPECT_EQ(s.Cad().OnlineRows().size(), step.online);
  }
  ASSERT_EQ(s.BanList().size(), 1u);
  EXPECT_EQ(s.BanList()[0].nick, "bia");
}

}  // namespace
}  // namespace kv::test

namespace kv::test {
namespace {

// The nicknames down the grid, in the order it shows them.
std::vector<std::string> NicksShown(const QTableView& grid) {
  std::vector<std::string> nicks;
  const QAbstractItemModel& m = *grid.model();
  for (int r = 0; r < m.rowCount(); ++r)
    nicks.push_back(m.data(m.index(r, colNick)).toString().toStdString());
  return nicks;
}

// A click on a column's header orders the grid by it, as the operator does it.
void ClickHeader(QTableView& grid, int col) {
  QHeaderView* header = grid.horizontalHeader();
  const int x = header->sectionViewportPosition(col) + header->sectionSize(col) / 2;
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
}

// Pontos orders as numbers (a cell that is none first), both ways, and follows the points as they
// change; a new row lands in its place; the row menu still acts on the row under the pointer.
TEST_F(WindowTest, PontosSortsAsNumbers) {
  {
    std::ofstream out(dir_.path().toStdString() + "/cadastro.txt", std::ios::binary);
    out << kHeader;
    for (const char* row :
         {"ana,pw,,9", "bia,pw,,100", "cid,pw,,12a", "dan,pw,,-3", "eva,pw,,10", "fil,pw,,"})
      out << "," << row << ",300,300,15,0,\r\n";
  }
  srv::TForm1& f = OverOwnRooms();
  f.Host().FormCreate();
  f.show();
  using Nicks = std::vector<std::string>;
  // The registry's order first.
  EXPECT_EQ(NicksShown(*f.Cad), (Nicks{"ana", "bia", "cid", "dan", "eva", "fil"}));
  f.Cad->selectRow(1);  // bia's
  ClickHeader(*f.Cad, colPontos);
  EXPECT_EQ(NicksShown(*f.Cad), (Nicks{"cid", "fil", "dan", "ana", "eva", "bia"}));
  // The selection stays with its player.
  const QModelIndexList selected = f.Cad->selectionModel()->selectedRows(colNick);
  ASSERT_EQ(selected.size(), 1);
  EXPECT_EQ(selected[0].data().toString(), "bia");
  f.Cad->clearSelection();
  ClickHeader(*f.Cad, colPontos);
  EXPECT_EQ(NicksShown(*f.Cad), (Nicks{"bia", "eva", "ana", "dan", "cid", "fil"}));

  // Points change under the operator's eyes (a hit, a join): the row moves.
  rooms_->cad.SetCell(colPontos, 4, "1000");  // dan
  QCoreApplication::processEvents();  // the grid follows after the change's turn of the loop
  EXPECT_EQ(NicksShown(*f.Cad), (Nicks{"dan", "bia", "eva", "ana", "cid", "fil"}));
  const int gil = rooms_->cad.AppendRow();
  const TRegistry::TRow cells{"", "gil", "pw", "", "50", "300", "300", "15", "0"};
  for (int c = 0; c < TRegistry::kColumns; ++c)
    rooms_->cad.SetCell(c, gil, cells[static_cast<std::size_t>(c)]);
  QCoreApplication::processEvents();
  EXPECT_EQ(NicksShown(*f.Cad), (Nicks{"dan", "bia", "gil", "eva", "ana", "cid", "fil"}));

  // Text columns in any letter case; the grid's third row is gil's, and its menu says so.
  ClickHeader(*f.Cad, colNick);
  EXPECT_EQ(NicksShown(*f.Cad), (Nicks{"ana", "bia", "cid", "dan", "eva", "fil", "gil"}));
  ClickHeader(*f.Cad, colPontos);
  ClickHeader(*f.Cad, colPontos);
  ASSERT_EQ(NicksShown(*f.Cad)[2], "gil");
  QString label;
  QTimer::singleShot(0, [&label] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      label = menu->actions()[0]->text();
      menu->close();
    }
  });
  const QRect third = f.Cad->visualRect(f.Cad->model()->index(2, colNick));
  emit f.Cad->customContextMenuRequested(third.center());
  EXPECT_EQ(label, "Expulsar gil");
}

// The grid hears of the registry's changes after the tick (or handler) that made them, never
// inside it; then every row that moved takes its place, however many moved at once, and a new
// row comes in at its own.
TEST_F(WindowTest, TheGridFollowsAfterTheTickNeverInsideIt) {
  {
    std::ofstream out(dir_.path().toStdString() + "/cadastro.txt", std::ios::binary);
    out << ",Nick,Senha,Ip,Pontos,Px,Py,Mc,Jg,\r\n";
    for (const char* row : {"ana,pw,,9", "bia,pw,,100", "cid,pw,,12", "dan,pw,,5"})
      out << "," << row << ",300,300,15,0,\r\n";
  }
  srv::TForm1& f = OverOwnRooms();
  f.Host().FormCreate();
  f.show();
  ClickHeader(*f.Cad, colPontos);
  using Nicks = std::vector<std::string>;
  ASSERT_EQ(NicksShown(*f.Cad), (Nicks{"dan", "ana", "cid", "bia"}));
  QAbstractItemModel& m = *f.Cad->model();
  QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
  QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
  rooms_->cad.SetCell(colPontos, 1, "200");  // ana
  rooms_->cad.SetCell(colPontos, 2, "1");    // bia
  rooms_->cad.SetCell(colPontos, 3, "7");    // cid
  const int eva = rooms_->cad.AppendRow();
  const TRegistry::TRow cells{"", "eva", "pw", "", "6", "300", "300", "15", "0"};
  for (int c = 0; c < TRegistry::kColumns; ++c)
    rooms_->cad.SetCell(c, eva, cells[static_cast<std::size_t>(c)]);
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(inserted.count(), 0);
  EXPECT_EQ(m.rowCount(), 4);
  QCoreApplication::processEvents();
  EXPECT_EQ(NicksShown(*f.Cad), (Nicks{"bia", "dan", "eva", "cid", "ana"}));
  EXPECT_EQ(inserted.count(), 1);
  EXPECT_GE(changed.count(), 3);
}

}  // namespace
}  // namespace kv::test
