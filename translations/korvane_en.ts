<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="pt_BR">
<context>
    <name>korvane</name>
    <message>
        <source>tanque %1</source>
        <translation>tank %1</translation>
    </message>
    <message>
        <source> acertou </source>
        <translation> hit </translation>
    </message>
    <message>
        <source> venceu a rodada!</source>
        <translation> won the round!</translation>
    </message>
    <message>
        <source>apelido</source>
        <translation>nickname</translation>
    </message>
    <message>
        <source>acertos</source>
        <translation>hits</translation>
    </message>
    <message>
        <source>sofridos</source>
        <translation>taken</translation>
    </message>
    <message>
        <source>pontos</source>
        <translation>points</translation>
    </message>
    <message>
        <source>Teclas (%1 fecha)</source>
        <translation>Keys (%1 closes)</translation>
    </message>
    <message>
        <source>acelerar / recuar (um passo)</source>
        <translation>forward / back (one step)</translation>
    </message>
    <message>
        <source>virar o tanque</source>
        <translation>turn the tank</translation>
    </message>
    <message>
        <source>virar só a torre</source>
        <translation>turn the turret only</translation>
    </message>
    <message>
        <source>atirar</source>
        <translation>fire</translation>
    </message>
    <message>
        <source>placar</source>
        <translation>scoreboard</translation>
    </message>
    <message>
        <source>na fila: escolher quem assistir</source>
        <translation>in the line: choose whom to watch</translation>
    </message>
    <message>
        <source>som: mudo, volume</source>
        <translation>sound: mute, volume</translation>
    </message>
    <message>
        <source>entrar (nos campos); no jogo: conversar</source>
        <translation>enter (in the fields); in a game: chat</translation>
    </message>
    <message>
        <source>mostrar / esconder as teclas</source>
        <translation>show / hide the keys</translation>
    </message>
    <message>
        <source>Entrar no jogo com o apelido e a senha (ou Enter num dos campos)</source>
        <translation>Enter the game with the nickname and the password (or Enter in either field)</translation>
    </message>
    <message>
        <source>Sair do jogo (a janela fica aberta)</source>
        <translation>Leave the game (the window stays open)</translation>
    </message>
    <message>
        <source>Modo de desenho: modo 1 a cada tique do servidor, modo 2 no relógio de 40 ms, modo 3 na frequência da tela, com movimento suave entre os tiques</source>
        <translation>Drawing mode: mode 1 on each of the server&apos;s ticks, mode 2 on a 40 ms clock, mode 3 at the screen&apos;s rate, with smooth motion between ticks</translation>
    </message>
    <message>
        <source>Radar: liga e desliga os rastros dos pontos</source>
        <translation>Radar: turns the dots&apos; trails on and off</translation>
    </message>
    <message>
        <source>Fechar o korvane (clique duas vezes)</source>
        <translation>Close korvane (click twice)</translation>
    </message>
    <message>
        <source>entrar</source>
        <translation>enter</translation>
    </message>
    <message>
        <source>sair</source>
        <translation>leave</translation>
    </message>
    <message>
        <source>senha</source>
        <translation>password</translation>
    </message>
    <message>
        <source>pt</source>
        <translation>pt</translation>
    </message>
    <message>
        <source>pts</source>
        <translation>pts</translation>
    </message>
    <message>
        <source>acerto</source>
        <translation>hit</translation>
    </message>
    <message>
        <source>modo %1</source>
        <translation>mode %1</translation>
    </message>
    <message>
        <source>endereço do servidor</source>
        <translation>server address</translation>
    </message>
    <message>
        <source>Servidores que responderam; &quot;entrar&quot; vai ao escolhido</source>
        <translation>Servers that answered; &quot;enter&quot; goes to the selected one</translation>
    </message>
    <message>
        <source>Nome ou IP de um servidor fora da sua rede; Enter procura</source>
        <translation>Name or IP of a server outside your network; Enter looks it up</translation>
    </message>
    <message>
        <source>teclas e controle</source>
        <translation>keys and gamepad</translation>
    </message>
    <message>
        <source>English</source>
        <translation>Português</translation>
    </message>
    <message>
        <source> (segurar)</source>
        <translation> (hold)</translation>
    </message>
    <message>
        <source>1 a 4, </source>
        <translation>1 to 4, </translation>
    </message>
    <message>
        <source>direcional ↑</source>
        <translation>d-pad ↑</translation>
    </message>
    <message>
        <source>direcional ↓</source>
        <translation>d-pad ↓</translation>
    </message>
    <message>
        <source>direcional ←</source>
        <translation>d-pad ←</translation>
    </message>
    <message>
        <source>direcional →</source>
        <translation>d-pad →</translation>
    </message>
    <message>
        <source>analógico esq. ←</source>
        <translation>left stick ←</translation>
    </message>
    <message>
        <source>analógico esq. →</source>
        <translation>left stick →</translation>
    </message>
    <message>
        <source>analógico esq. ↑</source>
        <translation>left stick ↑</translation>
    </message>
    <message>
        <source>analógico esq. ↓</source>
        <translation>left stick ↓</translation>
    </message>
    <message>
        <source>analógico dir. ←</source>
        <translation>right stick ←</translation>
    </message>
    <message>
        <source>analógico dir. →</source>
        <translation>right stick →</translation>
    </message>
    <message>
        <source>analógico dir. ↑</source>
        <translation>right stick ↑</translation>
    </message>
    <message>
        <source>analógico dir. ↓</source>
        <translation>right stick ↓</translation>
    </message>
    <message>
        <source>Botão desconhecido</source>
        <translation>Unknown button</translation>
    </message>
    <message>
        <source>%1 já é de: %2</source>
        <translation>%1 is already taken by: %2</translation>
    </message>
    <message>
        <source>acelerar (um passo)</source>
        <translation>forward (one step)</translation>
    </message>
    <message>
        <source>recuar (um passo)</source>
        <translation>back (one step)</translation>
    </message>
    <message>
        <source>virar à esquerda</source>
        <translation>turn left</translation>
    </message>
    <message>
        <source>virar à direita</source>
        <translation>turn right</translation>
    </message>
    <message>
        <source>torre à esquerda</source>
        <translation>turret left</translation>
    </message>
    <message>
        <source>torre à direita</source>
        <translation>turret right</translation>
    </message>
    <message>
        <source>conversar</source>
        <translation>chat</translation>
    </message>
    <message>
        <source>placar (segurar)</source>
        <translation>scoreboard (hold)</translation>
    </message>
    <message>
        <source>modo de desenho</source>
        <translation>drawing mode</translation>
    </message>
    <message>
        <source>Cores para daltonismo (F2)</source>
        <translation>Colours for colour-blind eyes (F2)</translation>
    </message>
    <message>
        <source>Cores clássicas (F2)</source>
        <translation>Classic colours (F2)</translation>
    </message>
    <message>
        <source>cores dos tanques</source>
        <translation>tanks&apos; colours</translation>
    </message>
    <message>
        <source>som: mudo</source>
        <translation>sound: mute</translation>
    </message>
    <message>
        <source>volume: menos</source>
        <translation>volume: down</translation>
    </message>
    <message>
        <source>volume: mais</source>
        <translation>volume: up</translation>
    </message>
    <message>
        <source>Tecla inválida</source>
        <translation>Not a key</translation>
    </message>
    <message>
        <source>Esc cancela: não pode ser usada</source>
        <translation>Esc cancels: it cannot be bound</translation>
    </message>
    <message>
        <source>Espaço</source>
        <translation>Space</translation>
    </message>
    <message>
        <source>Enter (teclado numérico)</source>
        <translation>Enter (keypad)</translation>
    </message>
    <message>
        <source>Teclas e controle padrão de volta</source>
        <translation>Default keys and gamepad restored</translation>
    </message>
    <message>
        <source>Teclas e controle</source>
        <translation>Keys and gamepad</translation>
    </message>
    <message>
        <source>teclado</source>
        <translation>keyboard</translation>
    </message>
    <message>
        <source>controle (gamepad)</source>
        <translation>gamepad</translation>
    </message>
    <message>
        <source>voltar</source>
        <translation>back</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>Aperte um botão do controle (Esc desiste)</source>
        <translation>Press a gamepad button (Esc gives up)</translation>
    </message>
    <message>
        <source>Aperte a tecla (Esc desiste, Delete apaga)</source>
        <translation>Press the key (Esc gives up, Delete clears)</translation>
    </message>
    <message>
        <source>Sem rede</source>
        <translation>No network</translation>
    </message>
    <message>
        <source>Apelido ou senha longos demais</source>
        <translation>Nickname or password too long</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Servidor não responde</source>
        <translation>Server does not answer</translation>
    </message>
    <message>
        <source>Digite seu apelido</source>
        <translation>Type your nickname</translation>
    </message>
    <message>
        <source>Digite sua senha</source>
        <translation>Type your password</translation>
    </message>
    <message>
        <source>Procurando servidor...</source>
        <translation>Looking for a server...</translation>
    </message>
    <message>
        <source>Clique de novo para sair</source>
        <translation>Click again to quit</translation>
    </message>
    <message>
        <source>Som desligado</source>
        <translation>Sound off</translation>
    </message>
    <message>
        <source>Som ligado</source>
        <translation>Sound on</translation>
    </message>
    <message>
        <source>Datagrama grande demais descartado</source>
        <translation>Oversized datagram dropped</translation>
    </message>
    <message>
        <source>Porta 9769 em uso</source>
        <translation>Port 9769 in use</translation>
    </message>
    <message>
        <source>mapa.bmp não abre</source>
        <translation>mapa.bmp does not open</translation>
    </message>
    <message>
        <source>mapa.bmp ilegível</source>
        <translation>mapa.bmp unreadable</translation>
    </message>
    <message>
        <source>Esse nick já existe!</source>
        <translation>That nickname already exists!</translation>
    </message>
    <message>
        <source>Servidor cheio</source>
        <translation>Server full</translation>
    </message>
    <message>
        <source>Acesso bloqueado</source>
        <translation>Access blocked</translation>
    </message>
    <message>
        <source>Apelido ou senha com caractere inválido</source>
        <translation>Nickname or password with an invalid character</translation>
    </message>
    <message>
        <source>Apelido longo demais (até 32 letras)</source>
        <translation>Nickname too long (32 letters at most)</translation>
    </message>
    <message>
        <source>Cadastro indisponível</source>
        <translation>Registration unavailable</translation>
    </message>
    <message>
        <source>Chat cheio, mensagem não entregue</source>
        <translation>Chat full, message not delivered</translation>
    </message>
    <message>
        <source>Na fila: </source>
        <translation>In the line: </translation>
    </message>
    <message>
        <source>Servidor desconhecido: </source>
        <translation>Unknown server: </translation>
    </message>
    <message>
        <source>Foto ilegível: </source>
        <translation>Unreadable photo: </translation>
    </message>
    <message>
        <source>Mensagem inválida do servidor (</source>
        <translation>Invalid message from the server (</translation>
    </message>
    <message>
        <source>Volume: </source>
        <translation>Volume: </translation>
    </message>
    <message>
        <source> (senha errada?)</source>
        <translation> (wrong password?)</translation>
    </message>
    <message>
        <source> · assistindo </source>
        <translation> · watching </translation>
    </message>
    <message>
        <source>robô</source>
        <translation>robot</translation>
    </message>
    <message>
        <source>robôs</source>
        <translation>robots</translation>
    </message>
    <message>
        <source> na fila</source>
        <translation> in the line</translation>
    </message>
    <message>
        <source>restaurar padrões</source>
        <translation>restore defaults</translation>
    </message>
    <message>
        <source>uso: korvane [--no-sound] [--server HOST] [--help] [--version]
</source>
        <translation>usage: korvane [--no-sound] [--server HOST] [--help] [--version]
</translation>
    </message>
    <message>
        <source>korvane: opção desconhecida &quot;%1&quot;
</source>
        <translation>korvane: unknown option &quot;%1&quot;
</translation>
    </message>
    <message>
        <source>
O cliente do jogo korvane: uma batalha de tanques para até quatro jogadores numa rede local.
Ele lista os servidores (srvKV) que respondem na sua sub-rede, e os digitados.
Seus arquivos (mapa.bmp, as fotos dos jogadores &lt;apelido&gt;.jpg) são lidos da pasta do jogador
($XDG_DATA_HOME/korvane, ~/.local/share/korvane se nada for dito) antes dos que
estão ao lado dele.
O idioma segue o do sistema (português para pt*, inglês para os outros)
até que o jogador escolha outro na janela.

Opções:
  --no-sound              não abre nenhum dispositivo de som
  --server HOST           lista também esse servidor (um nome de máquina ou um endereço IPv4)
  --help                  este texto
  --version               a versão
</source>
        <translation>
The korvane game client: a tank battle for up to four players on a local network.
It lists the servers (srvKV) that answer on its subnet, and those typed in.
Its files (mapa.bmp, the players&apos; photos &lt;nickname&gt;.jpg) are read from the player&apos;s
folder ($XDG_DATA_HOME/korvane, ~/.local/share/korvane unless told) before those
beside it.
Its language follows the system&apos;s (Portuguese for pt*, English for the others) until the player
chooses another in the window.

Options:
  --no-sound              opens no sound device at all
  --server HOST           lists that server too (a host name or an IPv4 address)
  --help                  this text
  --version               the version
</translation>
    </message>
    <message>
        <source> venceu a partida!</source>
        <translation> won the match!</translation>
    </message>
    <message>
        <source>rodadas</source>
        <translation>rounds</translation>
    </message>
    <message>
        <source>pontos ganhos</source>
        <translation>points gained</translation>
    </message>
    <message>
        <source>pontos: pessoas, de carreira (guardados); robôs (*), só deste jogo</source>
        <translation>points: people&apos;s, over their career (kept); computer-driven tanks&apos; (*), this game only</translation>
    </message>
</context>
</TS>
