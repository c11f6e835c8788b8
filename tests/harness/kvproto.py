"""The game's datagrams, byte for byte, for the programs that play or watch a game in the tests.

Client to server, every command travels in an envelope:

    #-/nickname|password|cod:argument

Server to client, a three-letter code, a colon and the payload; numeric fields each end with
"|". Text is cp1252. Numbers are read as the programs read them: an optional minus sign and
digits, nothing else, within 32 bits.

    encode(message) -> bytes      decode(datagram) -> message (ProtocolError when malformed)
"""
from typing import NamedTuple, Optional, Tuple

ENCODING = "cp1252"
CLIENT_PORT = 9769
SERVER_PORT = 9770
CRATES = 5
# A bullet's index in "tro:" steps by 5 per bullet; tank n owns bullets 10(n-1) .. 10(n-1)+9.
BULLET_INDEX_STEP = 5
BULLETS_PER_TANK = 10
# A bullet's life when the server first reports it in flight.
NEW_BULLET_LIFE = 49


class ProtocolError(ValueError):
    """A datagram that is not a well-formed message."""


def number(text: bytes) -> int:
    """A decimal as the programs read it: optional minus, at least one digit, 32-bit range."""
    digits = text[1:] if text[:1] == b"-" else text
    if not digits or not all(0x30 <= c <= 0x39 for c in digits):
        raise ProtocolError(f"{text!r} is not a valid integer value")
    value = int(text)
    if not -2**31 <= value < 2**31:
        raise ProtocolError(f"{text!r} is not a valid integer value")
    return value


def _text(value: bytes) -> str:
    return value.decode(ENCODING)


def _bytes(value: str) -> bytes:
    return value.encode(ENCODING)


# ---- client to server ---------------------------------------------------------------------


class Envelope(NamedTuple):
    nick: str
    password: str
    code: str  # three letters: srv, png, off, kup, kdw, kdr, kes, ksp, ...
    argument: str = ""  # a key command's own slot


def envelope(nick: str, password: str, code: str, argument="") -> bytes:
    return encode(Envelope(nick, password, code, str(argument)))


def parse_envelope(datagram: bytes) -> Optional[Envelope]:
    """The envelope's parts, or None for a datagram that is no envelope (shorter than 6 bytes,
    or not "#" first and "/" third). As the server reads it: a nickname or password without its
    bar is empty, the colon is never checked."""
    if len(datagram) < 6 or datagram[0:1] != b"#" or datagram[2:3] != b"/":
        return None
    rest = datagram[3:]
    fields = []
    for _ in range(2):
        field, bar, after = rest.partition(b"|")
        fields.append(field if bar else b"")
        rest = after if bar else rest
    return Envelope(_text(fields[0]), _text(fields[1]), _text(rest[:3]), _text(rest[4:]))


# ---- server to client ---------------------------------------------------------------------


class Tnk(NamedTuple):
    slot: int
    present: int
    x: int
    y: int
    throttle: int
    hull: int
    turret: int
    ammo: int


class Tro(NamedTuple):
    index: int
    x: int
    y: int
    life: int

    @property
    def owner(self) -> int:
        """The slot of the tank that fired it."""
        return self.index // BULLET_INDEX_STEP // BULLETS_PER_TANK + 1


class Bls(NamedTuple):
    xy: Tuple[int, ...]  # x1, y1 .. x5, y5


class Nik(NamedTuple):
    slot: int
    nick: str  # the rest of the payload, "|" included


class Fot(NamedTuple):
    slot: int
    nick: str


class Srv(NamedTuple):
    address: str


class Sys(NamedTuple):
    text: str


class Off(NamedTuple):
    pass


class Png(NamedTuple):
    pass


class Fla(NamedTuple):
    place: int  # in the line, 1 being next


class Jog(NamedTuple):
    slot: int


class Sng(NamedTuple):
    slot: int


class Mtl(NamedTuple):
    join: bool = False  # "mtl:" ends a join into a slot, "mtl" a tick


# Ours beyond the original catalogue (docs/protocol.md): a client that knows only the ones above
# ignores them.


class Pts(NamedTuple):
    slot: int
    points: int  # the holder's career points
    given: int  # hits given since the holder took the slot (or since the round began)
    taken: int


class Rnd(NamedTuple):
    slot: int  # the round's winner
    nick: str  # the rest of the payload, "|" included


class Mch(NamedTuple):
    slot: int  # the match's winner
    nick: str  # the rest of the payload, "|" included


class Mst(NamedTuple):
    round: int  # the round in play in the match, from 1
    hits: int  # hits that win it
    rounds: int  # rounds that win the match


class Msc(NamedTuple):
    slot: int
    rounds: int  # rounds won in the match
    given: int  # hits given and taken over the match's rounds
    taken: int
    gained: int  # career points gained in the match


class Inf(NamedTuple):
    """A server's answer to the probe INF_PROBE (sent bare, without an envelope)."""
    name: str  # up to the first "|"
    people: int  # persons in tanks
    bots: int  # computer-driven tanks
    waiting: int  # players in the line
    online: int
    max: int  # --max-online


class Msg(NamedTuple):
    nick: str  # up to the first "|"
    text: str  # the rest, "|" included


INF_PROBE = b"inf:"


class Unknown(NamedTuple):
    """A code this module does not know, or an empty datagram: the programs ignore such messages,
    since a peer may add messages of its own."""
    datagram: bytes


def _fields(payload: bytes, count: int):
    """count numeric fields, each ending with "|"; what follows them is not read."""
    values = []
    for _ in range(count):
        field, bar, payload = payload.partition(b"|")
        if not bar:
            raise ProtocolError("a field without its bar")
        values.append(number(field))
    return values, payload


def _slot_and_rest(payload: bytes):
    (slot,), rest = _fields(payload, 1)
    return slot, _text(rest)


def messages(datagram: bytes):
    """The messages a datagram carries: a frame's ("frm:" and a tick's messages joined by LF,
    for a client that asked with "frm:"), or the datagram itself."""
    if datagram[:4] != b"frm:":
        return [datagram]
    return datagram[4:].split(b"\n")


def decode(datagram: bytes):
    """The typed message of a server datagram; ProtocolError for a bad field."""
    code, payload = datagram[:3], datagram[4:]
    if code == b"tnk":
        return Tnk(*_fields(payload, 8)[0])
    if code == b"tro":
        return Tro(*_fields(payload, 4)[0])
    if code == b"bls":
        return Bls(tuple(_fields(payload, 2 * CRATES)[0]))
    if code == b"nik":
        return Nik(*_slot_and_rest(payload))
    if code == b"fot":
        return Fot(*_slot_and_rest(payload))
    if code == b"srv":
        return Srv(_text(payload))
    if code == b"sys":
        return Sys(_text(payload))
    if code == b"off":
        return Off()
    if code == b"png":
        return Png()
    if code == b"fla":
        return Fla(number(payload))
    if code == b"jog":
        return Jog(number(payload))
    if code == b"sng":
        return Sng(number(payload))
    if code == b"mtl":
        return Mtl(join=len(datagram) > 3)
    if code == b"pts":
        return Pts(*_fields(payload, 4)[0])
    if code == b"rnd":
        return Rnd(*_slot_and_rest(payload))
    if code == b"mch":
        return Mch(*_slot_and_rest(payload))
    if code == b"mst":
        return Mst(*_fields(payload, 3)[0])
    if code == b"msc":
        return Msc(*_fields(payload, 5)[0])
    if code == b"inf":
        name, bar, rest = payload.partition(b"|")
        if not bar:
            raise ProtocolError("a name without its bar")
        return Inf(_text(name), *_fields(rest, 5)[0])
    if code == b"msg":
        nick, _, text = payload.partition(b"|")
        return Msg(_text(nick), _text(text))
    return Unknown(datagram)


def encode(message) -> bytes:
    """The bytes of a message, as the programs send it."""
    kind = type(message)
    if kind is Envelope:
        return (b"#-/" + _bytes(message.nick) + b"|" + _bytes(message.password) + b"|"
                + _bytes(message.code) + b":" + _bytes(message.argument))
    if kind is Tnk:
        return b"tnk:" + _bar_fields(message) + b"..."
    if kind is Tro:
        return b"tro:" + _bar_fields(message) + b"..."
    if kind is Bls:
        return b"bls:" + _bar_fields(message.xy)
    if kind in (Nik, Fot):
        return (b"nik:" if kind is Nik else b"fot:") + b"%d|" % message.slot + _bytes(message.nick)
    if kind is Srv:
        return b"srv:" + _bytes(message.address)
    if kind is Sys:
        return b"sys:" + _bytes(message.text)
    if kind is Off:
        return b"off:"
    if kind is Png:
        return b"png:"
    if kind is Fla:
        return b"fla:%d" % message.place
    if kind is Jog:
        return b"jog:%d" % message.slot
    if kind is Sng:
        return b"sng:%d" % message.slot
    if kind is Mtl:
        return b"mtl:" if message.join else b"mtl"
    if kind is Pts:
        return b"pts:" + _bar_fields(message)
    if kind is Rnd:
        return b"rnd:%d|" % message.slot + _bytes(message.nick)
    if kind is Mch:
        return b"mch:%d|" % message.slot + _bytes(message.nick)
    if kind is Mst:
        return b"mst:" + _bar_fields(message)
    if kind is Msc:
        return b"msc:" + _bar_fields(message)
    if kind is Inf:
        return b"inf:" + _bytes(message.name) + b"|" + _bar_fields(message[1:])
    if kind is Msg:
        return b"msg:" + _bytes(message.nick) + b"|" + _bytes(message.text)
    if kind is Unknown:
        return message.datagram
    raise TypeError(f"not a message: {message!r}")


def _bar_fields(values) -> bytes:
    return b"".join(b"%d|" % v for v in values)


# ---- the registry file (cadastro.txt) and the passwords in it -----------------------------

# Its first line; every other line is one player: ",Nick,Senha,Ip,Pontos,Px,Py,Mc,Jg," + CR LF.
REGISTRY_HEADER = b",Nick,Senha,Ip,Pontos,Px,Py,Mc,Jg,\r\n"
# The prefix of a stored hash at the server's default cost (Argon2id, 19 MiB, 2 passes, 1 lane),
# its commas turned into ';' so that the field never holds the file's separator.
HASH_PREFIX = b"$argon2id$v=19$m=19456;t=2;p=1$"


def registry_line(nick: bytes, senha: bytes, ip: bytes = b"", points: int = 0, px: int = 300,
                  py: int = 300, ammunition: int = 15, game: int = 0) -> bytes:
    """One player's line of cadastro.txt (cp1252 bytes in, as the file holds them)."""
    return b",%s,%s,%s,%d,%d,%d,%d,%d,\r\n" % (nick, senha, ip, points, px, py, ammunition, game)


def senha_of_hash(argon2_string: bytes) -> bytes:
    """The Senha field that holds libsodium's Argon2id string: every ',' turned into ';'."""
    return argon2_string.replace(b",", b";")


def fake_hash(tag: bytes) -> bytes:
    """A Senha field shaped like a stored hash at the default cost (no password matches it),
    told apart by tag: 22 characters of salt and 43 of hash, as libsodium writes them."""
    return HASH_PREFIX + b"Q" * (22 - len(tag)) + tag + b"$" + b"h" * (43 - len(tag)) + tag


def cheap_senha(password: str):
    """The Senha field of password hashed as the server keeps it (a..z upper-cased, Argon2id) at
    libsodium's least cost (1 pass, 8 KiB), so that checking it takes microseconds; None when
    libsodium cannot be loaded."""
    import ctypes
    import ctypes.util
    name = ctypes.util.find_library("sodium")
    if not name:
        return None
    so = ctypes.CDLL(name)
    if so.sodium_init() < 0:
        return None
    upper = bytes(c - 32 if 0x61 <= c <= 0x7A else c for c in _bytes(password))
    out = ctypes.create_string_buffer(128)
    so.crypto_pwhash_str_alg.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_ulonglong,
                                         ctypes.c_ulonglong, ctypes.c_size_t, ctypes.c_int]
    # opslimit 1, memlimit 8 KiB, crypto_pwhash_ALG_ARGON2ID13 (2)
    if so.crypto_pwhash_str_alg(out, upper, len(upper), 1, 8192, 2) != 0:
        return None
    return senha_of_hash(out.value)
