<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR" sourcelanguage="en">
<context>
    <name>srvKV</name>
    <message>
        <source>computer-driven tanks kept in the slots no person holds (0 unless told)</source>
        <translation>tanques dirigidos pelo computador nos lugares sem pessoa (0 se nada for dito)</translation>
    </message>
    <message>
        <source>their level: 1 for learning, 2 a fair fight (unless told), 3 hard</source>
        <translation>o nível deles: 1 para aprender, 2 uma luta justa (se nada for dito), 3 difícil</translation>
    </message>
    <message>
        <source>players online at once (512 unless told)</source>
        <translation>jogadores conectados ao mesmo tempo (512 se nada for dito)</translation>
    </message>
    <message>
        <source>rounds: the first to give N hits wins each (no rounds unless told)</source>
        <translation>rodadas: o primeiro a dar N acertos vence cada uma (sem rodadas se nada for dito)</translation>
    </message>
    <message>
        <source>the server&apos;s name in the players&apos; lists (the host name unless told; 32 characters shown at most)</source>
        <translation>o nome do servidor nas listas dos jogadores (o nome da máquina se nada for dito; no máximo 32 caracteres mostrados)</translation>
    </message>
    <message>
        <source>the game folder, for its files and srvKV.conf (the program&apos;s own unless told)</source>
        <translation>a pasta do jogo, para os seus arquivos e o srvKV.conf (a do programa se nada for dito)</translation>
    </message>
    <message>
        <source>the players in tanks with their points, the line, who is online, the computer-driven tanks, the round</source>
        <translation>os jogadores nos tanques com os seus pontos, a fila, quem está conectado, os tanques do computador, a rodada</translation>
    </message>
    <message>
        <source>sends the player out of the game</source>
        <translation>tira o jogador do jogo</translation>
    </message>
    <message>
        <source>kicks the player and refuses the nickname&apos;s log-ins, for good or for MINUTES</source>
        <translation>tira o jogador e recusa as entradas do apelido, para sempre ou por MINUTES minutos</translation>
    </message>
    <message>
        <source>lifts a ban</source>
        <translation>tira um bloqueio</translation>
    </message>
    <message>
        <source>the bans in force</source>
        <translation>os bloqueios em vigor</translation>
    </message>
    <message>
        <source>keeps N computer-driven tanks (0 to 4) from now on</source>
        <translation>mantém N tanques do computador (0 a 4) daqui em diante</translation>
    </message>
    <message>
        <source>their level (1 to 3) from now on</source>
        <translation>o nível deles (1 a 3) daqui em diante</translation>
    </message>
    <message>
        <source>a line to every player online</source>
        <translation>uma linha para todos os jogadores conectados</translation>
    </message>
    <message>
        <source>writes cadastro.txt now</source>
        <translation>grava o cadastro.txt agora</translation>
    </message>
    <message>
        <source>the N best players by career points, people only (10 unless told)</source>
        <translation>os N melhores jogadores por pontos de carreira, só pessoas (10 se nada for dito)</translation>
    </message>
    <message>
        <source>usage: srvKV</source>
        <translation>uso: srvKV</translation>
    </message>
    <message>
        <source>       srvKV ctl COMMAND [ARGS]
</source>
        <translation>     srvKV ctl COMANDO [ARGUMENTOS]
</translation>
    </message>
    <message>
        <source>
The korvane game server. It keeps its files beside itself: cadastro.txt, mapa.tbl,
bans.txt, and srvKV.conf (&quot;key = value&quot; lines of the options below; the command
line wins over them).

Options:
</source>
        <translation>
O servidor do jogo korvane. Ele guarda os seus arquivos ao seu lado: cadastro.txt,
mapa.tbl, bans.txt e srvKV.conf (linhas &quot;chave = valor&quot; das opções abaixo; a linha
de comando vale mais que elas).

Opções:
</translation>
    </message>
    <message>
        <source>no window, even where a display can be reached</source>
        <translation>sem janela, mesmo onde uma tela responde</translation>
    </message>
    <message>
        <source>this text</source>
        <translation>este texto</translation>
    </message>
    <message>
        <source>the version</source>
        <translation>a versão</translation>
    </message>
    <message>
        <source>
The window (the players&apos; grid) opens where a display can be reached: the platform that
QT_QPA_PLATFORM names, else the X display of DISPLAY when it takes a connection, else the
Wayland display of WAYLAND_DISPLAY. srvKV tries the display before it opens a window; when
none answers, or with --headless, it serves without a window (a console line says why
when a display was named but did not answer).
</source>
        <translation>
A janela (a grade dos jogadores) abre onde uma tela responde: a plataforma que
QT_QPA_PLATFORM indica, senão a tela X de DISPLAY quando aceita uma conexão, senão a
tela Wayland de WAYLAND_DISPLAY. O srvKV testa a tela antes de abrir uma janela; quando
nenhuma responde, ou com --headless, ele serve sem janela (uma linha no console diz por
quê quando uma tela foi indicada mas não respondeu).
</translation>
    </message>
    <message>
        <source>
Commands to the server running from this folder (srvKV ctl COMMAND):
</source>
        <translation>
Comandos ao servidor que roda a partir desta pasta (srvKV ctl COMANDO):
</translation>
    </message>
    <message>
        <source>the options&apos; file, read in place of srvKV.conf in the game folder</source>
        <translation>o arquivo das opções, lido no lugar do srvKV.conf da pasta do jogo</translation>
    </message>
    <message>
        <source>the control socket, open to the server&apos;s group (srvKV.ctl in the game folder, its user&apos;s only, unless told)</source>
        <translation>o soquete de controle, aberto ao grupo do servidor (srvKV.ctl na pasta do jogo, só do seu usuário, se nada for dito)</translation>
    </message>
    <message>
        <source>the replays/ folder kept within N megabytes, the oldest files removed first (500 unless told; 0: no limit)</source>
        <translation>a pasta replays/ mantida em até N megabytes, os arquivos mais antigos removidos primeiro (500 se nada for dito; 0: sem limite)</translation>
    </message>
    <message>
        <source>the games are not recorded into replays/ (they are unless told)</source>
        <translation>as partidas não são gravadas em replays/ (são, se nada for dito)</translation>
    </message>
    <message>
        <source>computes the recorded game again from its start and its commands and compares every tick; exit status 0 when all are identical, 1 with the first tick that differs, 2 when the file does not read</source>
        <translation>calcula de novo a partida gravada a partir do seu início e dos seus comandos e compara cada tique; código de saída 0 quando todos são idênticos, 1 com o primeiro tique que difere, 2 quando o arquivo não pode ser lido</translation>
    </message>
    <message>
        <source>the last SECONDS of play (300 unless told, 900 at most) into a replay file of their own</source>
        <translation>os últimos SEGUNDOS de jogo (300 se nada for dito, 900 no máximo) num arquivo de replay só deles</translation>
    </message>
    <message>
        <source>with --match: the first to win K rounds wins the match, and a new one begins (3 unless told)</source>
        <translation>com --match: o primeiro a vencer K rodadas vence a partida, e uma nova começa (3 se nada for dito)</translation>
    </message>
    <message>
        <source>       srvKV --check-replay FILE
</source>
        <translation>     srvKV --check-replay ARQUIVO
</translation>
    </message>
</context>
</TS>
