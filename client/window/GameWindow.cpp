#include "client/window/GameWindow.h"

#include <QApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QKeyEvent>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>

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
constexpr int kPontosY = 39;
constexpr int kAcertosY = 54;

// The designed client area.
constexpr int kDesignW = 800;
constexpr int kDesignH = 600;

QFont PixelFont(const char* family, int pixels, bool bold) {
  QFont f(QString::fromLatin1(family));
  f.setPixelSize(pixels);
  f.setBold(bold);
  return f;
}

void SetTextColour(QWidget* w, const QColor& colour) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, colour);
  w->setPalette(p);
}

QPixmap PixmapOf(const QImage& image) {
  return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

// The buttons' tooltips (UTF-8).
constexpr char kTipEnter[] = "Entrar no jogo com o apelido e a senha (ou Enter num dos campos)";
constexpr char kTipLeave[] = "Sair do jogo (a janela fica aberta)";
constexpr char kTipMdo[] =
    "Modo de desenho: modo 1 a cada tique do servidor, modo 2 no rel\u00F3gio de 40 ms, modo 3 "
    "na frequ\u00EAncia da tela, com movimento suave entre os tiques";
constexpr char kTipRad[] = "Radar: liga e desliga os rastros dos pontos";
constexpr char kTipFim[] = "Fechar o korvane (clique duas vezes)";

QWidget* GrayPanel(QWidget* parent, const QString& name) {
  auto* w = new QWidget(parent);
  w->setObjectName(name);
  return w;
}

const QImage& LookOf(const TPictures& pics, TClientUi::TLook look, bool wide) {
  if (wide) return look == TClientUi::lookDown ? pics.btDw2 : pics.btUp2;
  return look == TClientUi::lookDown ? pics.btDw : pics.btUp;
}

}  // namespace

int VirtualKey(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Left:
      return vkLeft;
    case Qt::Key_Up:
      return vkUp;
    case Qt::Key_Right:
      return vkRight;
    case Qt::Key_Down:
      return vkDown;
    case Qt::Key_Space:
      return vkSpace;
    case Qt::Key_F1:
      return vkF1;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return vkReturn;
    case Qt::Key_Escape:
      return vkEscape;
    case Qt::Key_Backspace:
      return vkBack;
    default:
      break;
  }
  if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
    return qtKey;
  return 0;
}

TForm1::TForm1(TFormOptions options, QWidget* parent)
    : QWidget(parent),
      client(*this, options.pictures != nullptr ? *options.pictures : Pictures(), options.exeDir,
             options.netAddress, options.seed),
      options_(std::move(options)),
      pictures_(options_.pictures != nullptr ? *options_.pictures : Pictures()) {
  client.clockMs = options_.clockMs;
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
  setWindowTitle(QStringLiteral("Form1"));
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, kGray);
  pal.setColor(QPalette::WindowText, Qt::black);
  setPalette(pal);
  setAutoFillBackground(true);
  const QRect screenRect = screen() != nullptr ? screen()->geometry() : QRect(0, 0, 800, 600);
  screenSize_ = screenRect.size();
  layout_ = WindowLayout(screenRect.width(), screenRect.height());
  quarters_ = layout_.quarters;
  // The view has a scale of its own: on a large screen it fills the room between the panels.
  client.SetViewScale(layout_.viewQuarters);
  setFont(Font("MS Sans Serif", 11, false));
  resize(Scaled(kDesignW), Scaled(kDesignH));

  BuildControls();

  UDP1.LocalPort = kClientPort;
  UDP1.RemotePort = kServerPort;
  // A tick is some 46 datagrams; a bound keeps the render timer from waiting behind a flood.
  UDP1.MaxPerWakeup = 256;
  UDP1.OnDataReceived = [this](std::string_view bytes, const std::string& fromIp, int) {
    client.UDP1DataReceived(bytes, fromIp);
  };
  UDP1.OnOversize = [this](const std::string& fromIp) { client.UDP1Oversize(fromIp); };
  if (options_.bindUdp && !UDP1.Bind())
    client.ReportFault("",
                       "Cannot use port " + std::to_string(kClientPort) + ": " + UDP1.ErrorText(),
                       "Porta " + std::to_string(kClientPort) + " em uso");

  Timer1.setInterval(40);
  Timer1.setTimerType(Qt::PreciseTimer);
  connect(&Timer1, &QTimer::timeout, this, [this] { client.Timer1Timer(); });
  Refresh.setSingleShot(true);
  Refresh.setTimerType(Qt::PreciseTimer);
  connect(&Refresh, &QTimer::timeout, this, [this] {
    client.RefreshFrame();
    if (client.Ui().refreshFrames) ScheduleRefresh();
  });
  Timer2.setInterval(250);
  connect(&Timer2, &QTimer::timeout, this, [this] {
    client.Timer2Timer();
    if (sound_) sound_->Watch(client.NowMs());
  });
  Timer2.start();

  if (options_.sound) {
    sound_ = std::make_unique<TGameSound>(
        true, [](const std::string& line) { std::cerr << "korvane: " << line << std::endl; });
    sound_->Load(*Settings());
    client.AddObserver(*this);
  }
  soundLineTimer_.setSingleShot(true);
  soundLineTimer_.setInterval(kSoundLineMs);
  connect(&soundLineTimer_, &QTimer::timeout, this, [this] {
    soundLine_.clear();
    SyncUi();
  });

  // The server used last is selected first when it answers; one named on the command line is
  // probed directly and listed as well.
  savedServer_ = Settings()->value(QStringLiteral("server/last")).toString().toStdString();
  client.SetPreferredServer(savedServer_);
  // The display mode last used; mode 1 the first time.
  savedMode_ = Settings()->value(QStringLiteral("view/mode"), 1).toInt();
  client.SetDisplayMode(savedMode_);
  if (!options_.server.isEmpty() && !AddServer(options_.server))
    std::cerr << "korvane: unknown server " << options_.server.toStdString() << std::endl;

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
  Place(Logo, QRect(280, 5, 281, 91));
  Logo->setPixmap(Picture(pictures_.logo));
  anchors_.push_back({Logo, layout_.logo, false, false});

  // Creation order gives the tab order: Pan1, Jog1, Jog2, Jog4, Jog3, Abook.
  Pan1 = GrayPanel(this, QStringLiteral("Pan1"));
  Place(Pan1, QRect(170, 505, 460, 90));
  anchors_.push_back({Pan1, layout_.pan1, false, true});

  Radar = new QLabel(Pan1);
  Radar->setObjectName(QStringLiteral("Radar"));
  Place(Radar, QRect(0, 0, 68, 90));
  Radar->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  btRad = new TImageButton(Pan1);
  btRad->setObjectName(QStringLiteral("btRad"));
  Place(btRad, QRect(73, 70, 32, 14));

  const QString editStyle =
      QStringLiteral(
          "QLineEdit { background: #C0C0C0; border: %1px solid black; padding: 0px; }"
          "QLineEdit:disabled { color: black; }")
          .arg(std::max(1, Scaled(1)));
  Nick = new QLineEdit(Pan1);
  Nick->setObjectName(QStringLiteral("Nick"));
  Place(Nick, QRect(105, 0, 120, 23));
  Nick->setFont(Font("Courier New", 12, false));
  Nick->setStyleSheet(editStyle);
  Pword = new QLineEdit(Pan1);
  Pword->setObjectName(QStringLiteral("Pword"));
  Place(Pword, QRect(235, 0, 120, 23));
  Pword->setFont(Font("Courier New", 12, false));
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
    Place(label, designed);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setFont(Font("Arial", 10, false));
    label->setFocusPolicy(Qt::NoFocus);
    SetTextColour(label, QColor(0xE8, 0xE8, 0xE8));
    return label;
  };
  lbNick = fieldLabel("lbNick", "apelido", QRect(105, 24, 118, 13));
  lbPword = fieldLabel("lbPword", "senha", QRect(237, 24, 118, 13));
  lbNick->setBuddy(Nick);
  lbPword->setBuddy(Pword);

  Led = new TLed(Pan1);
  Led->setObjectName(QStringLiteral("Led"));
  Place(Led, QRect(225, 25, 10, 10));

  Stk = new QLabel(Pan1);
  Stk->setObjectName(QStringLiteral("Stk"));
  Place(Stk, QRect(105, 38, 250, 16));
  Stk->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Stk->setFont(Font("Arial", 12, true));
  SetTextColour(Stk, kYellow);

  // One short line under the status, clear of the battlefield view; a label takes no key.
  Aviso = new QLabel(Pan1);
  Aviso->setObjectName(QStringLiteral("Aviso"));
  Place(Aviso, QRect(105, 53, 250, 12));
  Aviso->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Aviso->setFont(Font("Arial", 10, false));
  Aviso->setFocusPolicy(Qt::NoFocus);
  SetTextColour(Aviso, Qt::white);

  btCon = new TImageButton(Pan1);
  btCon->setObjectName(QStringLiteral("btCon"));
  Place(btCon, QRect(360, 5, 32, 14));
  lbCon = new QLabel(Pan1);
  lbCon->setObjectName(QStringLiteral("lbCon"));
  lbCon->setFont(Font("MS Sans Serif", 11, true));
  PlaceAt(lbCon, QPoint(395, 4));

  btMdo = new TImageButton(Pan1);
  btMdo->setObjectName(QStringLiteral("btMdo"));
  Place(btMdo, QRect(360, 70, 32, 14));
  lbMdo = new QLabel(Pan1);
  lbMdo->setObjectName(QStringLiteral("lbMdo"));
  lbMdo->setFont(Font("MS Sans Serif", 11, true));
  PlaceAt(lbMdo, QPoint(395, 69));

  Fim = new TImageButton(Pan1);
  Fim->setObjectName(QStringLiteral("Fim"));
  Place(Fim, QRect(204, 65, 51, 14));

  // Every button says what it does.
  btMdo->setToolTip(QString::fromUtf8(kTipMdo));
  lbMdo->setToolTip(QString::fromUtf8(kTipMdo));
  btRad->setToolTip(QString::fromUtf8(kTipRad));
  Fim->setToolTip(QString::fromUtf8(kTipFim));

  connect(btCon, &TImageButton::pressed, this, [this] { client.btConMouseDown(); });
  connect(btCon, &TImageButton::released, this, [this] { client.btConMouseUp(); });
  connect(btMdo, &TImageButton::pressed, this, [this] { client.btMdoMouseDown(); });
  connect(btMdo, &TImageButton::released, this, [this] { client.btMdoMouseUp(); });
  connect(btRad, &TImageButton::pressed, this, [this] { client.btRadMouseDown(); });
  connect(Fim, &TImageButton::pressed, this, [this] { client.FimMouseDown(); });
  connect(Fim, &TImageButton::released, this, [this] { client.FimMouseUp(); });

  for (const int n : {1, 2, 4, 3}) BuildPanel(n);

  Abook = new QStackedWidget(this);
  Abook->setObjectName(QStringLiteral("Abook"));
  Abook->setGeometry(layout_.view);
  auto* pageDefault = new QWidget;
  pageDefault->setObjectName(QStringLiteral("Default"));
  DXDraw = new TDXDraw(pageDefault);
  DXDraw->Show(client.View());
  DXDraw->setObjectName(QStringLiteral("DXDraw"));
  // The 800 x 400 world pixels at the view's own scale.
  DXDraw->setGeometry(QRect(QPoint(), layout_.view.size()));
  auto* pageExtras = new QWidget;  // the pictures live in the program's picture store
  pageExtras->setObjectName(QStringLiteral("Extras"));
  auto* pageWeb = new QWidget;
  pageWeb->setObjectName(QStringLiteral("Web"));
  Servers = new QListWidget(pageWeb);
  Servers->setObjectName(QStringLiteral("Servers"));
  Place(Servers, QRect(150, 40, 500, 220));
  Servers->setFont(Font("Arial", 13, false));
  Servers->setToolTip(QString::fromUtf8("Servidores que responderam; \"entrar\" vai ao escolhido"));
  connect(Servers, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row >= 0 && row != client.Servers().Selected()) client.SelectServer(row);
  });
  lbServer = new QLabel(QString::fromUtf8("endere\u00E7o do servidor"), pageWeb);
  lbServer->setObjectName(QStringLiteral("lbServer"));
  Place(lbServer, QRect(150, 270, 500, 16));
  lbServer->setFont(Font("Arial", 11, false));
  ServerField = new QLineEdit(pageWeb);
  ServerField->setObjectName(QStringLiteral("ServerField"));
  Place(ServerField, QRect(150, 288, 300, 22));
  ServerField->setFont(Font("Arial", 13, false));
  ServerField->setToolTip(
      QString::fromUtf8("Nome ou IP de um servidor fora da sua rede; Enter procura"));
  connect(ServerField, &QLineEdit::returnPressed, this, [this] {
    if (AddServer(ServerField->text().trimmed()))
      ServerField->clear();
    else
      ServerField->selectAll();
  });
  // The lobby keeps the window's scale, in the middle of the view's place.
  for (QWidget* w : std::initializer_list<QWidget*>{Servers, lbServer, ServerField})
    w->move(w->pos() + layout_.lobbyOffset);
  Abook->addWidget(pageDefault);
  Abook->addWidget(pageExtras);
  Abook->addWidget(pageWeb);
  Abook->setCurrentIndex(2);
  anchors_.push_back({Abook, layout_.view, false, false});
}

void TForm1::BuildPanel(int n) {
  const bool right = n == 2 || n == 4;
  const bool bottom = n == 3 || n == 4;
  QWidget* jog = GrayPanel(this, QStringLiteral("Jog%1").arg(n));
  Place(jog, QRect(right ? 630 : 0, bottom ? 500 : 0, 170, 100));
  anchors_.push_back({jog, layout_.jog[static_cast<std::size_t>(n)], right, bottom});
  Jog[static_cast<std::size_t>(n)] = jog;

  auto* foto = new QLabel(jog);
  foto->setObjectName(QStringLiteral("Foto%1").arg(n));
  Place(foto, QRect(right ? 85 : 5, 5, 80, 90));
  foto->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  auto* amo = new QLabel(jog);
  amo->setObjectName(QStringLiteral("Amo%1").arg(n));
  Place(amo, QRect(right ? 74 : 90, 12, 6, 80));
  amo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  amo->setPixmap(Picture(pictures_.amo));

  auto* muni = new QLabel(jog);
  muni->setObjectName(QStringLiteral("Muni%1").arg(n));
  muni->setFont(Font("Arial", 16, true));
  SetTextColour(muni, Qt::white);

  auto* nik = new QLabel(jog);
  nik->setObjectName(QStringLiteral("Nik%1").arg(n));
  nik->setFont(Font("Arial", 11, true));
  // The nickname in the slot's colour, the colour of its tank and radar dot.
  SetTextColour(nik, QColor::fromRgb(SlotColour(n)));

  // A band in the slot's colour under the nickname: whose tank is which, at a glance.
  auto* band = new QWidget(jog);
  band->setObjectName(QStringLiteral("Cor%1").arg(n));
  Place(band, QRect(right ? 10 : 100, 32, 60, 4));
  band->setAutoFillBackground(true);
  QPalette bandColour = band->palette();
  bandColour.setColor(QPalette::Window, QColor::fromRgb(SlotColour(n)));
  band->setPalette(bandColour);

  // The figures under the band, clear of the photo, the nickname and the count.
  QLabel* figures[2] = {};
  for (QLabel*& label : figures) {
    label = new QLabel(jog);
    label->setFont(Font("Arial", 11, true));
    SetTextColour(label, QColor::fromRgb(SlotColour(n)));
  }
  figures[0]->setObjectName(QStringLiteral("Pontos%1").arg(n));
  figures[1]->setObjectName(QStringLiteral("Acertos%1").arg(n));
  PlaceFigure(figures[0], right, kPontosY);
  PlaceFigure(figures[1], right, kAcertosY);

  const auto i = static_cast<std::size_t>(n);
  Pontos[i] = figures[0];
  Acertos[i] = figures[1];
  Cor[i] = band;
  Foto[i] = foto;
  Amo[i] = amo;
  Muni[i] = muni;
  Nik[i] = nik;
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The window covers the screen its layout was made for; of another size, the parts anchored
  // right or bottom keep their scaled distance to the window's own edges, to the pixel.
  for (const TAnchor& a : anchors_)
    a.widget->setGeometry(a.place.translated(a.right ? width() - screenSize_.width() : 0,
                                             a.bottom ? height() - screenSize_.height() : 0));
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
      client.FormKeyDown(vk, false);
    else
      client.ChatType(ToCp1252(key->text()));
    return true;
  }
  // Enter in either field enters, as the enter button does.
  if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
      (watched == Nick || watched == Pword) && Nick->isEnabled()) {
    client.btConMouseDown();
    client.btConMouseUp();
    return true;
  }
  // The sound's keys, unless a field takes the typing.
  const auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  if (!(field && field->isEnabled()) && SoundKey(key->key())) return true;
  return client.FormKeyDown(VirtualKey(key->key()), (key->modifiers() & Qt::ControlModifier) != 0);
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

void TForm1::PlaceSizedLabel(QLabel* label, int x, int y, bool rightAligned) {
  // x and y are designed places; the size is what the (scaled) font needs.
  const QFontMetrics fm(label->font());
  const int w = fm.horizontalAdvance(label->text());
  const int h = fm.height();
  label->setGeometry(rightAligned ? Scaled(x) - w : Scaled(x), Scaled(y), w, h);
}

void TForm1::SyncPanels() {
  for (int n = 1; n <= kSlots; ++n) {
    const auto i = static_cast<std::size_t>(n);
    const TPanel& p = client.View().Panels().panel[i];
    const bool right = n == 2 || n == 4;
    Muni[i]->setText(FromCp1252(p.muni));
    // Right panels keep the right edge at x 70 and grow to the left.
    PlaceSizedLabel(Muni[i], right ? 70 : 100, 75, right);
    Place(Amo[i], QRect(Designed(Amo[i]).x(), p.amoTop, 6, p.amoHeight));
  }
  SyncFigures();
  Radar->setPixmap(Picture(client.View().Panels().radar));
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
    PlaceFigure(Pontos[i], right, kPontosY);
    PlaceFigure(Acertos[i], right, kAcertosY);
  }
}

void TForm1::PlaceFigure(QLabel* label, bool right, int y) {
  // Between the photo's side and the panel's edge: beside the gauge on the left panels, up to
  // the panel's edge on the right ones. A figure too long for it is cut, never laid over.
  const int room = right ? 70 : 170 - 100;
  const QFontMetrics fm(label->font());
  const int w = std::min(fm.horizontalAdvance(label->text()), Scaled(room));
  const int x = right ? Scaled(70) - w : Scaled(100);
  label->setGeometry(x, Scaled(y), w, fm.height());
}

bool TForm1::SoundKey(int qtKey) {
  if (!sound_) return false;
  std::string line;
  if (qtKey == Qt::Key_M)
    line = sound_->ToggleMute();
  else if (qtKey == Qt::Key_Minus)
    line = sound_->ChangeVolume(-1);
  else if (qtKey == Qt::Key_Plus || qtKey == Qt::Key_Equal)  // + without Shift too
    line = sound_->ChangeVolume(+1);
  else
    return false;
  sound_->Save(*Settings());
  soundLine_ = QString::fromStdString(line);
  soundLineTimer_.start();
  SyncUi();
  return true;
}

// Raster painting gives no signal of the screen's vertical blank on X11 (nor on an offscreen or
// Xvfb screen, where QWindow::requestUpdate is a plain 5 ms timer), so mode 3 keeps the screen's
// rate with a precise timer aimed at multiples of the screen's refresh period.
double TForm1::RefreshPeriodMs() const {
  const QScreen* s = windowHandle() ? windowHandle()->screen() : screen();
  const double hz = s ? s->refreshRate() : 0;
  return 1000.0 / (hz >= 24 && hz <= 480 ? hz : 60.0);
}

void TForm1::ScheduleRefresh() {
  const double period = RefreshPeriodMs();
  const double now =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
  // The next refresh after the one the last frame aimed at: a timer that fires a little early
  // never draws twice for one refresh.
  refreshIndex_ =
      std::max(refreshIndex_ + 1, static_cast<std::int64_t>(std::floor(now / period)) + 1);
  const double next = static_cast<double>(refreshIndex_) * period;
  Refresh.start(std::max(1, static_cast<int>(std::lround(next - now))));
}

std::unique_ptr<QSettings> TForm1::Settings() const {
  if (options_.settingsFile.isEmpty()) return std::make_unique<QSettings>();
  return std::make_unique<QSettings>(options_.settingsFile, QSettings::IniFormat);
}

void TForm1::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Another window has the keyboard: the game falls silent until it comes back.
  if (event->type() != QEvent::ActivationChange) return;
  if (sound_) sound_->SetFocused(isActiveWindow());
  // Tab's release goes to the window that has the keyboard then.
  if (!isActiveWindow()) client.ScoreboardKey(false);
}

TScene TForm1::Scene() const {
  TScene scene;
  scene.ownSlot = client.OwnSlot();
  for (int n = 1; n <= kSlots; ++n) {
    const TTankView& v = client.World().tankViews[std::size_t(n)];
    scene.tanks[std::size_t(n)] = {v.present != 0, v.x, v.y, v.throttle};
  }
  const TWorldPoint camera = client.CameraCentre();
  scene.cameraX = camera.x;
  scene.cameraY = camera.y;
  return scene;
}

void TForm1::OnServerMessage(const TClient&, const TDecodedMessage& message) {
  sound_->Heard(message, Scene(), client.NowMs());
}

void TForm1::OnSessionEvent(const TClient&, TSessionEvent event) {
  switch (event) {
    case TSessionEvent::gotTank:
    case TSessionEvent::promoted:
      sound_->Cues().GotTank();
      break;
    case TSessionEvent::signedOff:
    case TSessionEvent::refused:
    case TSessionEvent::left:
    case TSessionEvent::serverLost:
      sound_->Cues().Reset();
      break;
    default:
      break;
  }
}

bool TForm1::AddServer(const QString& host) {
  QHostAddress address;
  if (!address.setAddress(host)) {
    const QHostInfo info = QHostInfo::fromName(host);
    for (const QHostAddress& a : info.addresses())
      if (a.protocol() == QAbstractSocket::IPv4Protocol) {
        address = a;
        break;
      }
  }
  if (address.protocol() != QAbstractSocket::IPv4Protocol) return false;
  client.AddServerAddress(address.toString().toStdString());
  return true;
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
    Settings()->setValue(QStringLiteral("server/last"), QString::fromStdString(server));
  }
}

void TForm1::SyncUi() {
  const TClientUi ui = client.Ui();
  SyncServers();
  Stk->setText(soundLine_.isEmpty() ? FromCp1252(ui.stk) : soundLine_);
  Aviso->setText(FromCp1252(ui.notice));
  const bool enabling = ui.fieldsEnabled && !Nick->isEnabled();
  Nick->setEnabled(ui.fieldsEnabled);
  Pword->setEnabled(ui.fieldsEnabled);
  // Back to idle: the nickname takes the typing at once.
  if (enabling && isVisible()) Nick->setFocus();
  lbCon->setText(QString::fromLatin1(ui.lbCon));
  lbCon->adjustSize();
  const QString conTip = QString::fromUtf8(ui.fieldsEnabled ? kTipEnter : kTipLeave);
  btCon->setToolTip(conTip);
  lbCon->setToolTip(conTip);
  lbMdo->setText(QString::fromLatin1(ui.lbMdo));
  lbMdo->adjustSize();
  Led->SetFill(ui.ledAqua ? kAqua : kRed);
  Abook->setCurrentIndex(ui.page);
  if (ui.mode != savedMode_) {
    savedMode_ = ui.mode;
    Settings()->setValue(QStringLiteral("view/mode"), ui.mode);
  }
  if (ui.refreshFrames != Refresh.isActive()) {
    if (ui.refreshFrames)
      ScheduleRefresh();
    else
      Refresh.stop();
  }
  if (ui.timer1Enabled != Timer1.isActive()) {
    if (ui.timer1Enabled)
      Timer1.start();
    else
      Timer1.stop();
  }
  btCon->SetPicture(ScaledImage(LookOf(pictures_, ui.btCon, false)));
  btMdo->SetPicture(ScaledImage(LookOf(pictures_, ui.btMdo, false)));
  btRad->SetPicture(ScaledImage(LookOf(pictures_, ui.btRad, false)));
  Fim->SetPicture(ScaledImage(LookOf(pictures_, ui.fim, true)));
  for (int n = 1; n <= kSlots; ++n) {
    const auto i = static_cast<std::size_t>(n);
    const TPanel& p = client.View().Panels().panel[i];
    Foto[i]->setPixmap(Picture(p.foto));
    Nik[i]->setText(FromCp1252(p.nik));
    const bool right = n == 2 || n == 4;
    PlaceSizedLabel(Nik[i], right ? 70 : 100, 15, right);
  }
  SyncPanels();
}

// ---------------------------------------------------------------------------------------------
// Scaling on a large screen

int TForm1::Scaled(int designed) const {
  return ScaledLength(designed, quarters_);
}

QRect TForm1::Scaled(const QRect& designed) const {
  // Place and size each scaled alone: a control keeps the size of its scaled picture.
  return {Scaled(designed.x()), Scaled(designed.y()), Scaled(designed.width()),
          Scaled(designed.height())};
}

void TForm1::Place(QWidget* w, const QRect& designed) {
  w->setProperty("kvDesigned", designed);
  w->setGeometry(Scaled(designed));
}

void TForm1::PlaceAt(QWidget* w, const QPoint& designed) {
  QRect r = Designed(w);
  if (!r.isValid()) r = QRect(QPoint(), w->size());  // sized by its content (labels)
  r.moveTopLeft(designed);
  w->setProperty("kvDesigned", r);
  w->move(Scaled(designed.x()), Scaled(designed.y()));
}

QRect TForm1::Designed(const QWidget* w) {
  const QVariant v = w->property("kvDesigned");
  return v.isValid() ? v.toRect() : QRect();
}

QFont TForm1::Font(const char* family, int pixels, bool bold) const {
  // Drawn at the scaled size, so text stays sharp.
  return PixelFont(family, std::max(1, (pixels * quarters_ + 2) / 4), bold);
}

QImage TForm1::ScaledImage(const QImage& image) const {
  if (quarters_ == 4 || image.isNull()) return image;
  return image.scaled(Scaled(image.width()), Scaled(image.height()), Qt::IgnoreAspectRatio,
                      Qt::SmoothTransformation);
}

QPixmap TForm1::Picture(const QImage& image) const {
  return PixmapOf(ScaledImage(image));
}

}  // namespace kv::cli
