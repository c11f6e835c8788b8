#include "client/window/GameWindow.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHostAddress>
#include <QHostInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <iostream>

#include "client/view/Renderer.h"
#include "client/view/SlotColours.h"
#include "protocol/text/Cp1252.h"
#include "protocol/wire/Wire.h"

namespace kv::cli {

namespace {

const QColor kGray(0x80, 0x80, 0x80);
const QColor kYellow(0xFF, 0xFF, 0x00);
const QColor kRed(0xFF, 0x00, 0x00);
const QColor kAqua(0x00, 0xFF, 0xFF);

// Where a panel's figures stand: under the colour band (y 32..36), above the count (y 75).
constexpr int kPointsY = 39;
constexpr int kHitsGivenY = 54;

// Abook's pages: the battlefield view, and the lobby (the list of servers).
constexpr int kPageView = 0;
constexpr int kPageLobby = 2;

// The designed client area.
constexpr int kDesignW = 800;
constexpr int kDesignH = 600;

void SetTextColour(QWidget* w, const QColor& colour) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, colour);
  w->setPalette(p);
}

// Light text in the gray panels stands on a dark plate of its own, so that it reads (the gray
// itself leaves any light colour under the contrast text needs).
void SetPlatedText(QWidget* w, const QColor& colour) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, colour);
  p.setColor(QPalette::Window, QColor::fromRgb(kTextPlate));
  w->setPalette(p);
  w->setAutoFillBackground(true);
}

// The buttons' tooltips (UTF-8).
constexpr char kTipEnter[] = "Entrar no jogo com o apelido e a senha (ou Enter num dos campos)";
constexpr char kTipLeave[] = "Sair do jogo (a janela fica aberta)";
constexpr char kTipMdo[] =
    "Modo de desenho: modo 1 a cada tique do servidor, modo 2 no rel\u00F3gio de 40 ms, modo 3 "
    "na frequ\u00EAncia da tela, com movimento suave entre os tiques";
constexpr char kTipRad[] = "Radar: liga e desliga os rastros dos pontos";
constexpr char kTipFim[] = "Fechar o korvane (clique duas vezes)";
// The status line's word on the colours F2 chose (UTF-8).
constexpr char kPaletteOkabeIto[] = "Cores para daltonismo (F2)";
constexpr char kPaletteClassic[] = "Cores cl\u00E1ssicas (F2)";

QWidget* GrayPanel(QWidget* parent, const QString& name) {
  auto* w = new QWidget(parent);
  w->setObjectName(name);
  return w;
}

// A button's picture: down while it is held.
const QImage& LookOf(const TPictures& pics, bool down, bool wide) {
  if (wide) return down ? pics.wideButtonDown : pics.wideButtonUp;
  return down ? pics.buttonDown : pics.buttonUp;
}

}  // namespace

TForm1::TForm1(TFormOptions options, QWidget* parent)
    : QWidget(parent),
      client(*this, options.pictures != nullptr ? *options.pictures : Pictures(), options.exeDir,
             options.netAddress, options.seed, options.clock),
      options_(std::move(options)),
      settings_(options_.settingsFile),
      pictures_(options_.pictures != nullptr ? *options_.pictures : Pictures()) {
  client.SetPlayerFolder(options_.playerDir);
  // A big photo takes up to a second or two to decode: never on this thread.
  photoPool_.setMaxThreadCount(1);
  client.SetPhotoDecoder([this](std::function<TPanels::TPhotoResult()> job,
                                std::function<void(TPanels::TPhotoResult)> done) {
    photoPool_.start([this, job, done] {
      const TPanels::TPhotoResult r = job();
      QMetaObject::invokeMethod(
          this,
          [this, done, r] {
            done(r);
            SyncUi();
          },
          Qt::QueuedConnection);
    });
  });
  setObjectName(QStringLiteral("Form1"));
  // What task bars and window switchers show.
  setWindowTitle(QStringLiteral("korvane"));
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, kGray);
  pal.setColor(QPalette::WindowText, Qt::black);
  setPalette(pal);
  setAutoFillBackground(true);
  const QRect screenRect = screen() != nullptr ? screen()->geometry() : QRect(0, 0, 800, 600);
  placement_.SetLayout(WindowLayout(screenRect.width(), screenRect.height()), screenRect.size());
  // The view has a scale of its own: on a large screen it fills the room between the panels.
  client.SetViewScale(placement_.Layout().viewQuarters);
  setFont(placement_.Font("MS Sans Serif", 11, false));
  resize(placement_.Scaled(kDesignW), placement_.Scaled(kDesignH));

  // The slots' colours the player chose last.
  SetPalette(settings_.Palette());
  BuildControls();
  ColourPanels();

  UDP1.LocalPort = kClientPort;
  UDP1.RemotePort = kServerPort;
  // A tick is some 46 datagrams; a bound keeps the render timer from waiting behind a flood.
  UDP1.MaxPerWakeup = 256;
  UDP1.OnDataReceived = [this](std::string_view bytes, const std::string& fromIp, int) {
    client.Datagram(bytes, fromIp);
  };
  UDP1.OnOversize = [this](const std::string& fromIp) { client.OversizeDatagram(fromIp); };
  if (options_.bindUdp && !UDP1.Bind())
    client.ReportFault("",
                       "Cannot use port " + std::to_string(kClientPort) + ": " + UDP1.ErrorText(),
                       "Porta " + std::to_string(kClientPort) + " em uso");

  Timer1.setInterval(40);
  Timer1.setTimerType(Qt::PreciseTimer);
  connect(&Timer1, &QTimer::timeout, this, [this] { client.TimedFrame(); });
  Refresh.setSingleShot(true);
  Refresh.setTimerType(Qt::PreciseTimer);
  connect(&Refresh, &QTimer::timeout, this, [this] {
    client.RefreshFrame();
    if (client.Ui().framesOnRefresh) ScheduleRefresh();
  });
  Timer2.setInterval(250);
  connect(&Timer2, &QTimer::timeout, this, [this] {
    client.Watch();
    if (sound_) sound_->Watch();
  });
  Timer2.start();

  if (options_.sound) sound_ = std::make_unique<TSoundBridge>(client, settings_);
  soundLineTimer_.setSingleShot(true);
  soundLineTimer_.setInterval(kSoundLineMs);
  connect(&soundLineTimer_, &QTimer::timeout, this, [this] {
    soundLine_.clear();
    SyncUi();
  });

  // The server used last is selected first when it answers; one named on the command line is
  // probed directly and listed as well.
  savedServer_ = settings_.LastServer();
  client.SetPreferredServer(savedServer_);
  // The display mode last used; mode 1 the first time.
  savedMode_ = settings_.DisplayMode();
  client.SetDisplayMode(savedMode_);
  if (!options_.server.isEmpty()) AddServer(options_.server);

  // Key preview: the window sees every key before the control that has the focus.
  qApp->installEventFilter(this);
  SyncUi();
}

TForm1::~TForm1() {
  qApp->removeEventFilter(this);
}

void TForm1::BuildControls() {
  Logo = new QLabel(this);
  Logo->setObjectName(QStringLiteral("Logo"));
  placement_.Place(Logo, QRect(280, 5, 281, 91));
  Logo->setPixmap(placement_.Picture(pictures_.logo));
  placement_.Anchor(Logo, placement_.Layout().logo, false, false);

  // Creation order gives the tab order: Pan1, Jog1, Jog2, Jog4, Jog3, Abook.
  Pan1 = GrayPanel(this, QStringLiteral("Pan1"));
  placement_.Place(Pan1, QRect(170, 505, 460, 90));
  placement_.Anchor(Pan1, placement_.Layout().pan1, false, true);

  Radar = new QLabel(Pan1);
  Radar->setObjectName(QStringLiteral("Radar"));
  placement_.Place(Radar, QRect(0, 0, 68, 90));
  Radar->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  btRad = new TImageButton(Pan1);
  btRad->setObjectName(QStringLiteral("btRad"));
  placement_.Place(btRad, QRect(73, 70, 32, 14));

  const QString editStyle =
      QStringLiteral(
          "QLineEdit { background: #C0C0C0; border: %1px solid black; padding: 0px; }"
          "QLineEdit:disabled { color: black; }")
          .arg(std::max(1, placement_.Scaled(1)));
  Nick = new QLineEdit(Pan1);
  Nick->setObjectName(QStringLiteral("Nick"));
  placement_.Place(Nick, QRect(105, 0, 120, 23));
  Nick->setFont(placement_.Font("Courier New", 12, false));
  Nick->setStyleSheet(editStyle);
  Pword = new QLineEdit(Pan1);
  Pword->setObjectName(QStringLiteral("Pword"));
  placement_.Place(Pword, QRect(235, 0, 120, 23));
  Pword->setFont(placement_.Font("Courier New", 12, false));
  Pword->setStyleSheet(editStyle +
                       QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
  Pword->setEchoMode(QLineEdit::Password);
  // Either field's change gives the session both texts.
  const auto credentials = [this] {
    client.SetCredentials(ToCp1252(Nick->text()), ToCp1252(Pword->text()));
  };
  connect(Nick, &QLineEdit::textChanged, this, credentials);
  connect(Pword, &QLineEdit::textChanged, this, credentials);
  setTabOrder(Nick, Pword);

  // What each field wants, under it, in the gap above the status line.
  const auto fieldLabel = [this](const char* name, const char* text, const QRect& designed) {
    auto* label = new QLabel(QString::fromLatin1(text), Pan1);
    label->setObjectName(QString::fromLatin1(name));
    placement_.Place(label, designed);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setFont(placement_.Font("Arial", 11, false));
    label->setFocusPolicy(Qt::NoFocus);
    // Dark on the gray: it reads without a plate.
    SetTextColour(label, Qt::black);
    return label;
  };
  lbNick = fieldLabel("lbNick", "apelido", QRect(105, 24, 118, 13));
  lbPword = fieldLabel("lbPword", "senha", QRect(237, 24, 118, 13));
  lbNick->setBuddy(Nick);
  lbPword->setBuddy(Pword);

  Led = new TLed(Pan1);
  Led->setObjectName(QStringLiteral("Led"));
  placement_.Place(Led, QRect(225, 25, 10, 10));

  Stk = new QLabel(Pan1);
  Stk->setObjectName(QStringLiteral("Stk"));
  placement_.Place(Stk, QRect(105, 38, 250, 16));
  Stk->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Stk->setFont(placement_.Font("Arial", 12, true));
  SetPlatedText(Stk, kYellow);

  // One short line under the status, clear of the battlefield view; a label takes no key.
  Aviso = new QLabel(Pan1);
  Aviso->setObjectName(QStringLiteral("Aviso"));
  placement_.Place(Aviso, QRect(105, 53, 250, 12));
  Aviso->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Aviso->setFont(placement_.Font("Arial", 11, false));
  Aviso->setFocusPolicy(Qt::NoFocus);
  SetPlatedText(Aviso, Qt::white);

  btCon = new TImageButton(Pan1);
  btCon->setObjectName(QStringLiteral("btCon"));
  placement_.Place(btCon, QRect(360, 5, 32, 14));
  lbCon = new QLabel(Pan1);
  lbCon->setObjectName(QStringLiteral("lbCon"));
  lbCon->setFont(placement_.Font("MS Sans Serif", 11, true));
  placement_.PlaceAt(lbCon, QPoint(395, 4));

  btMdo = new TImageButton(Pan1);
  btMdo->setObjectName(QStringLiteral("btMdo"));
  placement_.Place(btMdo, QRect(360, 70, 32, 14));
  lbMdo = new QLabel(Pan1);
  lbMdo->setObjectName(QStringLiteral("lbMdo"));
  lbMdo->setFont(placement_.Font("MS Sans Serif", 11, true));
  placement_.PlaceAt(lbMdo, QPoint(395, 69));

  Fim = new TImageButton(Pan1);
  Fim->setObjectName(QStringLiteral("Fim"));
  placement_.Place(Fim, QRect(204, 65, 51, 14));

  // Every button says what it does.
  btMdo->setToolTip(QString::fromUtf8(kTipMdo));
  lbMdo->setToolTip(QString::fromUtf8(kTipMdo));
  btRad->setToolTip(QString::fromUtf8(kTipRad));
  Fim->setToolTip(QString::fromUtf8(kTipFim));

  // btConMouseDown, btMdoMouseDown, btRadMouseDown, FimMouseDown and their releases: what each
  // press means for the game.
  connect(btCon, &TImageButton::pressed, this, [this] { client.EnterOrLeave(); });
  connect(btCon, &TImageButton::released, this, [this] { client.Released(TAction::enterOrLeave); });
  connect(btMdo, &TImageButton::pressed, this, [this] { client.ChangeMode(); });
  connect(btMdo, &TImageButton::released, this, [this] { client.Released(TAction::changeMode); });
  connect(btRad, &TImageButton::pressed, this, [this] { client.ToggleRadarTrails(); });
  connect(Fim, &TImageButton::pressed, this, [this] { client.Quit(); });
  connect(Fim, &TImageButton::released, this, [this] { client.Released(TAction::quit); });

  for (const int n : {1, 2, 4, 3}) BuildPanel(n);

  Abook = new QStackedWidget(this);
  Abook->setObjectName(QStringLiteral("Abook"));
  Abook->setGeometry(placement_.Layout().view);
  auto* pageDefault = new QWidget;
  pageDefault->setObjectName(QStringLiteral("Default"));
  DXDraw = new TDXDraw(pageDefault);
  DXDraw->Show(client.View());
  DXDraw->setObjectName(QStringLiteral("DXDraw"));
  // The 800 x 400 world pixels at the view's own scale.
  DXDraw->setGeometry(QRect(QPoint(), placement_.Layout().view.size()));
  auto* pageExtras = new QWidget;  // the pictures live in the program's picture store
  pageExtras->setObjectName(QStringLiteral("Extras"));
  auto* pageWeb = new QWidget;
  pageWeb->setObjectName(QStringLiteral("Web"));
  Servers = new QListWidget(pageWeb);
  Servers->setObjectName(QStringLiteral("Servers"));
  placement_.Place(Servers, QRect(150, 40, 500, 220));
  Servers->setFont(placement_.Font("Arial", 13, false));
  Servers->setToolTip(QString::fromUtf8("Servidores que responderam; \"entrar\" vai ao escolhido"));
  connect(Servers, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row >= 0 && row != client.Servers().Selected()) client.SelectServer(row);
  });
  lbServer = new QLabel(QString::fromUtf8("endere\u00E7o do servidor"), pageWeb);
  lbServer->setObjectName(QStringLiteral("lbServer"));
  placement_.Place(lbServer, QRect(150, 270, 500, 16));
  lbServer->setFont(placement_.Font("Arial", 11, false));
  ServerField = new QLineEdit(pageWeb);
  ServerField->setObjectName(QStringLiteral("ServerField"));
  placement_.Place(ServerField, QRect(150, 288, 300, 22));
  ServerField->setFont(placement_.Font("Arial", 13, false));
  ServerField->setToolTip(
      QString::fromUtf8("Nome ou IP de um servidor fora da sua rede; Enter procura"));
  connect(ServerField, &QLineEdit::returnPressed, this, [this] {
    const QString typed = ServerField->text().trimmed();
    AddServer(typed, [this, typed](bool probed) {
      // The field may hold something else by the time a name's answer comes.
      if (ServerField->text().trimmed() != typed) return;
      if (probed)
        ServerField->clear();
      else
        ServerField->selectAll();
    });
  });
  // The lobby keeps the window's scale, in the middle of the view's place.
  for (QWidget* w : std::initializer_list<QWidget*>{Servers, lbServer, ServerField})
    w->move(w->pos() + placement_.Layout().lobbyOffset);
  Abook->addWidget(pageDefault);
  Abook->addWidget(pageExtras);
  Abook->addWidget(pageWeb);
  Abook->setCurrentIndex(kPageLobby);
  placement_.Anchor(Abook, placement_.Layout().view, false, false);
}

void TForm1::BuildPanel(int n) {
  const bool right = n == 2 || n == 4;
  const bool bottom = n == 3 || n == 4;
  QWidget* jog = GrayPanel(this, QStringLiteral("Jog%1").arg(n));
  placement_.Place(jog, QRect(right ? 630 : 0, bottom ? 500 : 0, 170, 100));
  placement_.Anchor(jog, placement_.Layout().jog[static_cast<std::size_t>(n)], right, bottom);
  Jog[static_cast<std::size_t>(n)] = jog;

  auto* foto = new QLabel(jog);
  foto->setObjectName(QStringLiteral("Foto%1").arg(n));
  placement_.Place(foto, QRect(right ? 85 : 5, 5, 80, 90));
  foto->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  auto* amo = new QLabel(jog);
  amo->setObjectName(QStringLiteral("Amo%1").arg(n));
  placement_.Place(amo, QRect(right ? 74 : 90, 12, 6, 80));
  amo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  amo->setPixmap(placement_.Picture(pictures_.ammoGauge));

  auto* muni = new QLabel(jog);
  muni->setObjectName(QStringLiteral("Muni%1").arg(n));
  muni->setFont(placement_.Font("Arial", 16, true));
  SetPlatedText(muni, Qt::white);

  auto* nik = new QLabel(jog);
  nik->setObjectName(QStringLiteral("Nik%1").arg(n));
  nik->setFont(placement_.Font("Arial", 11, true));

  // The slot's number beside the nickname, above the gauge: whose panel is which, also for eyes
  // that do not tell the colours apart.
  auto* num = new QLabel(QString::number(n), jog);
  num->setObjectName(QStringLiteral("Num%1").arg(n));
  placement_.Place(num, QRect(right ? 71 : 88, 0, 11, 14));
  num->setAlignment(Qt::AlignCenter);
  num->setFont(placement_.Font("Arial", 11, true));

  // A band in the slot's colour under the nickname: whose tank is which, at a glance.
  auto* band = new QWidget(jog);
  band->setObjectName(QStringLiteral("Cor%1").arg(n));
  placement_.Place(band, QRect(right ? 10 : 100, 32, 60, 4));
  band->setAutoFillBackground(true);

  // The figures under the band, clear of the photo, the nickname and the count.
  QLabel* figures[2] = {};
  for (QLabel*& label : figures) {
    label = new QLabel(jog);
    label->setFont(placement_.Font("Arial", 11, true));
  }
  figures[0]->setObjectName(QStringLiteral("Pontos%1").arg(n));
  figures[1]->setObjectName(QStringLiteral("Acertos%1").arg(n));
  PlaceFigure(figures[0], right, kPointsY);
  PlaceFigure(figures[1], right, kHitsGivenY);

  const auto i = static_cast<std::size_t>(n);
  Pontos[i] = figures[0];
  Acertos[i] = figures[1];
  Cor[i] = band;
  Num[i] = num;
  Foto[i] = foto;
  Amo[i] = amo;
  Muni[i] = muni;
  Nik[i] = nik;
}

void TForm1::ColourPanels() {
  for (int n = 1; n <= kSlots; ++n) {
    const auto i = static_cast<std::size_t>(n);
    // The nickname, its number and figures in the slot's colour, the colour of its tank and radar
    // dot; the band under the nickname too.
    const QColor colour = QColor::fromRgb(SlotColour(n));
    for (QLabel* label : {Nik[i], Num[i], Pontos[i], Acertos[i]}) SetPlatedText(label, colour);
    QPalette band = Cor[i]->palette();
    band.setColor(QPalette::Window, colour);
    Cor[i]->setPalette(band);
  }
}

void TForm1::SwitchPalette() {
  const TPalette next =
      CurrentPalette() == TPalette::classic ? TPalette::okabeIto : TPalette::classic;
  SetPalette(next);
  settings_.SetPalette(next);
  ColourPanels();
  client.RefreshFrame();
  SyncPanels();
  soundLine_ = next == TPalette::okabeIto ? QString::fromUtf8(kPaletteOkabeIto)
                                          : QString::fromUtf8(kPaletteClassic);
  soundLineTimer_.start();
  SyncUi();
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The window covers the screen its layout was made for; of another size, the parts anchored
  // right or bottom keep their scaled distance to the window's own edges, to the pixel.
  placement_.Resized(size());
}

void TForm1::ShowOnScreen() {
  if (QScreen* s = screen()) setGeometry(s->geometry());
  showFullScreen();
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (initialised_) return;
  initialised_ = true;
  // The drawing view comes up with the first showing, and with it the battlefield.
  client.LoadBattlefield();
  Nick->setFocus();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
  auto* w = qobject_cast<QWidget*>(watched);
  if (w == nullptr || w->window() != this) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  // Tab held shows the scoreboard; a held key repeats as release and press, which changes
  // nothing.
  if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
    if (key->isAutoRepeat()) return client.Session().Entered();
    return client.ScoreboardKey(event->type() == QEvent::KeyPress);
  }
  if (event->type() != QEvent::KeyPress) return false;
  // The open chat line takes every key: Enter, Esc and Backspace are its own, the rest is text.
  if (client.ChatOpen()) {
    const int vk = VirtualKey(key->key());
    if (vk == vkReturn || vk == vkEscape || vk == vkBack)
      client.KeyDown(vk, false);
    else
      client.ChatType(ToCp1252(key->text()));
    return true;
  }
  // Enter in either field enters, as the enter button does.
  if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
      (watched == Nick || watched == Pword) && Nick->isEnabled()) {
    client.EnterOrLeave();
    client.Released(TAction::enterOrLeave);
    return true;
  }
  // F2 switches the slots' colours between the classic ones and those for colour-blind eyes.
  if (key->key() == Qt::Key_F2) {
    SwitchPalette();
    return true;
  }
  // The sound's keys, unless a field takes the typing.
  const auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  if (!(field && field->isEnabled()) && SoundKey(key->key())) return true;
  return client.KeyDown(VirtualKey(key->key()), (key->modifiers() & Qt::ControlModifier) != 0);
}

// ---------------------------------------------------------------------------------------------
// TClientPort

void TForm1::SendDatagram(const std::string& host, std::string_view bytes) {
  if (options_.sendHook) {
    options_.sendHook(host, bytes);
    return;
  }
  UDP1.RemoteHost = host;
  UDP1.Send(bytes);
}

void TForm1::ReportError(const std::string& text) {
  // The player sees the logic's notice under the status line; nothing ever covers the game.
  ++errorCount_;
  std::cerr << "korvane: " << FromCp1252(text).toStdString() << std::endl;
}

void TForm1::UiChanged() {
  SyncUi();
}

void TForm1::FramePresented() {
  DXDraw->Show(client.View());
  SyncPanels();
}

void TForm1::Quit() {
  if (options_.quitHook) {
    options_.quitHook();
    return;
  }
  QCoreApplication::processEvents();
  QCoreApplication::quit();
}

// ---------------------------------------------------------------------------------------------
// Showing the logic's state

void TForm1::SyncPanels() {
  for (int n = 1; n <= kSlots; ++n) {
    const auto i = static_cast<std::size_t>(n);
    const TPanel& p = client.View().Panels().panel[i];
    const bool right = n == 2 || n == 4;
    Muni[i]->setText(FromCp1252(p.muni));
    // Right panels keep the right edge at x 70 and grow to the left.
    placement_.PlaceSizedLabel(Muni[i], right ? 70 : 100, 75, right);
    placement_.Place(Amo[i], QRect(TPlacement::Designed(Amo[i]).x(), p.amoTop, 6, p.amoHeight));
  }
  SyncFigures();
  QPixmap radar = placement_.Picture(client.View().Panels().radar);
  NumberRadarDots(radar);
  Radar->setPixmap(radar);
}

void TForm1::NumberRadarDots(QPixmap& radar) const {
  if (radar.isNull() || !client.Session().Entered()) return;
  QPainter p(&radar);
  const QFont font = placement_.Font("Arial", 11, true);
  p.setFont(font);
  const QFontMetrics metrics(font);
  const double k = double(radar.width()) / std::max(1, client.View().Panels().radar.width());
  for (int n = 1; n <= kSlots; ++n) {
    const TTankView& t = client.Shown().tankViews[static_cast<std::size_t>(n)];
    if (t.present == 0) continue;
    // Right of the dot (up and left of it where the radar's edge leaves no room), on a plate.
    const QString digit = QString::number(n);
    const QSize size(metrics.horizontalAdvance(digit) + 2, metrics.height());
    const QPoint corner = RadarDotCorner(t.x, t.y);
    QPoint at(int(std::lround((corner.x() + 4) * k)),
              int(std::lround(corner.y() * k)) - size.height() / 2);
    if (at.x() + size.width() > radar.width())
      at.setX(int(std::lround((corner.x() - 2) * k)) - size.width());
    at.setY(std::clamp(at.y(), 0, std::max(0, radar.height() - size.height())));
    const QRect plate(at, size);
    p.fillRect(plate, QColor::fromRgb(kTextPlate));
    p.setPen(QColor::fromRgb(SlotColour(n)));
    p.drawText(plate, Qt::AlignCenter, digit);
  }
  // A number never hides a dot: the dots again, over the numbers.
  const int own = client.OwnSlot() != 0 ? client.OwnSlot() : client.Watched();
  for (int n = 1; n <= kSlots; ++n) {
    const TTankView& t = client.Shown().tankViews[static_cast<std::size_t>(n)];
    if (t.present == 0) continue;
    const QPoint corner = RadarDotCorner(t.x, t.y);
    const QRectF dot = n == own ? QRectF(corner.x() - 1, corner.y() - 1, 4, 4)
                                : QRectF(corner.x(), corner.y(), 2, 2);
    p.fillRect(QRectF(dot.topLeft() * k, dot.size() * k), QColor::fromRgb(SlotColour(n)));
  }
}

void TForm1::SyncFigures() {
  for (int n = 1; n <= kSlots; ++n) {
    const auto i = static_cast<std::size_t>(n);
    const TSlotScore& score = client.World().scores[i];
    QString points, given;
    if (score.known) {
      points = QStringLiteral("%1 %2")
                   .arg(score.points)
                   .arg(score.points == 1 ? QStringLiteral("pt") : QStringLiteral("pts"));
      given = QStringLiteral("%1 %2")
                  .arg(score.given)
                  .arg(score.given == 1 ? QStringLiteral("acerto") : QStringLiteral("acertos"));
    }
    if (Pontos[i]->text() == points && Acertos[i]->text() == given) continue;
    Pontos[i]->setText(points);
    Acertos[i]->setText(given);
    const bool right = n == 2 || n == 4;
    PlaceFigure(Pontos[i], right, kPointsY);
    PlaceFigure(Acertos[i], right, kHitsGivenY);
  }
}

void TForm1::PlaceFigure(QLabel* label, bool right, int y) {
  // Between the photo's side and the panel's edge: beside the gauge on the left panels, up to
  // the panel's edge on the right ones. A figure too long for it is cut, never laid over.
  placement_.PlaceCutLabel(label, right ? 70 : 100, y, right ? 70 : 170 - 100, right);
}

bool TForm1::SoundKey(int qtKey) {
  const TSoundKey key = SoundKeyOf(qtKey);
  if (!sound_ || key == TSoundKey::none) return false;
  soundLine_ = QString::fromStdString(sound_->Key(key));
  soundLineTimer_.start();
  SyncUi();
  return true;
}

double TForm1::RefreshPeriodMs() const {
  const QScreen* s = windowHandle() ? windowHandle()->screen() : screen();
  return TFrameClock::PeriodMs(s ? s->refreshRate() : 0);
}

void TForm1::ScheduleRefresh() {
  Refresh.start(frameClock_.NextDelayMs(RefreshPeriodMs()));
}

void TForm1::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Another window has the keyboard: the game falls silent until it comes back.
  if (event->type() != QEvent::ActivationChange) return;
  if (sound_) sound_->SetFocused(isActiveWindow());
  // Tab's release goes to the window that has the keyboard then.
  if (!isActiveWindow()) client.ScoreboardKey(false);
}

void TForm1::AddServer(const QString& host, std::function<void(bool)> done) {
  const auto probe = [this](const QHostAddress& address) {
    client.AddServerAddress(address.toString().toStdString());
  };
  const auto unknown = [this, host] {
    client.ReportFault("", "Unknown server " + ToCp1252(host),
                       std::string(kNoticeUnknownServer) + ToCp1252(host));
  };
  QHostAddress address;
  if (address.setAddress(host)) {
    const bool ipv4 = address.protocol() == QAbstractSocket::IPv4Protocol;
    if (ipv4)
      probe(address);
    else
      unknown();
    if (done) done(ipv4);
    return;
  }
  // A name is looked up away from this thread: the window goes on drawing meanwhile. The answer
  // is dropped should the window be gone by then.
  QHostInfo::lookupHost(host, this, [probe, unknown, done](const QHostInfo& info) {
    for (const QHostAddress& a : info.addresses())
      if (a.protocol() == QAbstractSocket::IPv4Protocol) {
        probe(a);
        if (done) done(true);
        return;
      }
    unknown();
    if (done) done(false);
  });
}

void TForm1::SyncServers() {
  const auto& entries = client.Servers().Entries();
  QStringList rows;
  for (const TServerEntry& e : entries)
    rows << FromCp1252(e.name) + QStringLiteral("  \u00B7  ") + QString::fromStdString(e.address) +
                QStringLiteral("  \u00B7  ") + FromCp1252(TServerList::Figures(e));
  bool same = Servers->count() == rows.size();
  for (int i = 0; same && i < rows.size(); ++i) same = Servers->item(i)->text() == rows[i];
  const QSignalBlocker block(Servers);
  if (!same) {
    Servers->clear();
    Servers->addItems(rows);
  }
  if (Servers->currentRow() != client.Servers().Selected())
    Servers->setCurrentRow(client.Servers().Selected());
  // The server used last is remembered once the log-in found it.
  const std::string& server = client.Session().ServerAddress();
  if (!server.empty() && server != savedServer_) {
    savedServer_ = server;
    settings_.SetLastServer(server);
  }
}

void TForm1::SyncUi() {
  const TClientUi ui = client.Ui();
  SyncServers();
  Stk->setText(soundLine_.isEmpty() ? FromCp1252(ui.status) : soundLine_);
  Aviso->setText(FromCp1252(ui.notice));
  const bool enabling = ui.credentialsEditable && !Nick->isEnabled();
  Nick->setEnabled(ui.credentialsEditable);
  Pword->setEnabled(ui.credentialsEditable);
  // Back to idle: the nickname takes the typing at once.
  if (enabling && isVisible()) Nick->setFocus();
  lbCon->setText(QString::fromLatin1(ui.enterLabel));
  lbCon->adjustSize();
  const QString conTip = QString::fromUtf8(ui.credentialsEditable ? kTipEnter : kTipLeave);
  btCon->setToolTip(conTip);
  lbCon->setToolTip(conTip);
  lbMdo->setText(QString::fromLatin1(ui.modeLabel));
  lbMdo->adjustSize();
  Led->SetFill(ui.serverKnown ? kAqua : kRed);
  Abook->setCurrentIndex(ui.viewShown ? kPageView : kPageLobby);
  if (ui.mode != savedMode_) {
    savedMode_ = ui.mode;
    settings_.SetDisplayMode(ui.mode);
  }
  if (ui.framesOnRefresh != Refresh.isActive()) {
    if (ui.framesOnRefresh)
      ScheduleRefresh();
    else
      Refresh.stop();
  }
  if (ui.framesOnTimer != Timer1.isActive()) {
    if (ui.framesOnTimer)
      Timer1.start();
    else
      Timer1.stop();
  }
  btCon->SetPicture(placement_.ScaledImage(LookOf(pictures_, ui.enterPressed, false)));
  btMdo->SetPicture(placement_.ScaledImage(LookOf(pictures_, ui.modePressed, false)));
  btRad->SetPicture(placement_.ScaledImage(LookOf(pictures_, !ui.radarTrails, false)));
  Fim->SetPicture(placement_.ScaledImage(LookOf(pictures_, ui.quitPressed, true)));
  for (int n = 1; n <= kSlots; ++n) {
    const auto i = static_cast<std::size_t>(n);
    const TPanel& p = client.View().Panels().panel[i];
    Foto[i]->setPixmap(placement_.Picture(p.foto));
    Nik[i]->setText(FromCp1252(p.nik));
    const bool right = n == 2 || n == 4;
    placement_.PlaceSizedLabel(Nik[i], right ? 70 : 100, 15, right);
  }
  SyncPanels();
}

}  // namespace kv::cli
