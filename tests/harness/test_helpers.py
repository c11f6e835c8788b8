"""The test helpers' own tests: the protocol module byte for byte, the state query, the layout."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kvproto as kp  # noqa: E402
import layout  # noqa: E402
import shot_check  # noqa: E402
import sound_check  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))

# Each message with its exact bytes: encode gives the bytes, decode gives the message back.
SERVER_MESSAGES = [
    (kp.Tnk(1, 1, 300, 1848, -1, 16, 240, 15), b"tnk:1|1|300|1848|-1|16|240|15|..."),
    (kp.Tnk(4, 0, 0, 0, 0, 0, 0, 0), b"tnk:4|0|0|0|0|0|0|0|..."),
    (kp.Tro(195, 1024, 2047, 49), b"tro:195|1024|2047|49|..."),
    (kp.Bls((1, 2, 3, 4, 5, 6, 7, 8, 9, 10)), b"bls:1|2|3|4|5|6|7|8|9|10|"),
    (kp.Nik(3, "Rob\u00f4 3"), b"nik:3|Rob\xf4 3"),
    (kp.Nik(2, "a|b"), b"nik:2|a|b"),
    (kp.Nik(1, ""), b"nik:1|"),
    (kp.Fot(2, "ana"), b"fot:2|ana"),
    (kp.Srv("10.213.77.1"), b"srv:10.213.77.1"),
    (kp.Sys("Esse nick j\u00e1 existe!"), b"sys:Esse nick j\xe1 existe!"),
    (kp.Off(), b"off:"),
    (kp.Png(), b"png:"),
    (kp.Fla(2), b"fla:2"),
    (kp.Jog(4), b"jog:4"),
    (kp.Sng(-2147483648), b"sng:-2147483648"),
    (kp.Mtl(), b"mtl"),
    (kp.Mtl(join=True), b"mtl:"),
    (kp.Pts(3, 1204, 7, 0), b"pts:3|1204|7|0|"),
    (kp.Pts(1, 2147483647, 0, 12), b"pts:1|2147483647|0|12|"),
    (kp.Rnd(2, "ana"), b"rnd:2|ana"),
    (kp.Rnd(4, "Rob\u00f4 |4"), b"rnd:4|Rob\xf4 |4"),
    (kp.Rnd(1, ""), b"rnd:1|"),
    (kp.Mch(3, "Rob\u00f4 3"), b"mch:3|Rob\xf4 3"),
    (kp.Mst(2, 5, 3), b"mst:2|5|3|"),
    (kp.Msc(4, 2, 11, 7, 11), b"msc:4|2|11|7|11|"),
    (kp.Inf("sala 2", 2, 1, 3, 6, 512), b"inf:sala 2|2|1|3|6|512|"),
    (kp.Inf("Caf\u00e9", 0, 0, 0, 0, 0), b"inf:Caf\xe9|0|0|0|0|0|"),
    (kp.Msg("ana", "oi | tudo?"), b"msg:ana|oi | tudo?"),
    (kp.Msg("bob", ""), b"msg:bob|"),
    # A message added later: the programs ignore what they do not know, and so may a helper.
    (kp.Unknown(b"xyz:1|2"), b"xyz:1|2"),
    (kp.Unknown(b"xy"), b"xy"),
    (kp.Unknown(b""), b""),
]

# Datagrams the programs refuse, and why.
MALFORMED = [
    (b"tnk:1|1|300|1848|-1|16|240|", "a field short"),
    (b"tnk:1|1|300|1848|-1|16|240|15", "the last field without its bar"),
    (b"tnk:1|one|300|1848|-1|16|240|15|...", "a word for a number"),
    (b"tro:5|1|2|", "a field short"),
    (b"bls:1|2|3|4|5|6|7|8|9|", "one crate's y missing"),
    (b"nik:x|ana", "a slot that is no number"),
    (b"nik:1", "no bar after the slot"),
    (b"jog:", "no number"),
    (b"jog:+1", "a plus sign"),
    (b"jog: 1", "a space"),
    (b"jog:1_0", "an underscore"),
    (b"jog:-", "a sign alone"),
    (b"fla:2147483648", "beyond 32 bits"),
    (b"sng:-2147483649", "below 32 bits"),
    (b"pts:1|2|", "two figures short"),
    (b"pts:2|10|3|1", "the taken hits without their bar"),
    (b"pts:2|10|x|1|", "a letter for the hits given"),
    (b"pts:2|+10|3|1|", "a plus sign on the points"),
    (b"rnd:ana", "no slot before the nickname"),
    (b"rnd:2 |ana", "a space after the slot"),
    (b"mch:x|ana", "no slot before the nickname"),
    (b"mst:2|5|", "a field missing"),
    (b"msc:1|2|3|4|", "a field missing"),
    (b"inf:sala|1|0|0|1|", "the maximum missing"),
    (b"inf:sala", "no bar after the name"),
]

ENVELOPES = [
    (b"#-/ana|segredo1|srv:", kp.Envelope("ana", "segredo1", "srv", "")),
    (b"#-/ana|pw|kup:1", kp.Envelope("ana", "pw", "kup", "1")),
    (b"#-/Rob\xf4|p\xe1|png:", kp.Envelope("Rob\u00f4", "p\u00e1", "png", "")),
    # The second byte and the colon are never checked.
    (b"#x/ana|pw|ksp;2", kp.Envelope("ana", "pw", "ksp", "2")),
    # Without bars the nickname and password are empty and the code is read from what is left.
    (b"#-/anapw", kp.Envelope("", "", "ana", "w")),
    (b"#-/ana|pwsrv:", kp.Envelope("ana", "", "pws", "v:")),
    (b"#-/ab", None),
    (b"$-/ana|pw|srv:", None),
    (b"#-|ana|pw|srv:", None),
]


class ServerMessages(unittest.TestCase):
    def test_each_message_encodes_to_its_bytes_and_decodes_back(self):
        for message, datagram in SERVER_MESSAGES:
            with self.subTest(datagram=datagram):
                self.assertEqual(kp.encode(message), datagram)
                self.assertEqual(kp.decode(datagram), message)

    def test_malformed_datagrams_are_refused(self):
        for datagram, why in MALFORMED:
            with self.subTest(datagram=datagram, why=why):
                with self.assertRaises(kp.ProtocolError):
                    kp.decode(datagram)

    def test_a_frame_is_its_messages_in_order(self):
        cases = [
            (b"frm:tnk:1|1|400|200|0|0|0|15|...\nbls:1|2|3|4|5|6|7|8|9|10|\nmtl",
             [b"tnk:1|1|400|200|0|0|0|15|...", b"bls:1|2|3|4|5|6|7|8|9|10|", b"mtl"]),
            (b"frm:mtl", [b"mtl"]),
            (b"mtl", [b"mtl"]),
            (b"tnk:1|1|400|200|0|0|0|15|...", [b"tnk:1|1|400|200|0|0|0|15|..."]),
        ]
        for datagram, want in cases:
            with self.subTest(datagram=datagram):
                self.assertEqual(kp.messages(datagram), want)

    def test_a_bullet_names_the_tank_that_fired_it(self):
        for index, owner in [(0, 1), (45, 1), (50, 2), (150, 4), (195, 4)]:
            with self.subTest(index=index):
                self.assertEqual(kp.Tro(index, 0, 0, 49).owner, owner)


class Envelopes(unittest.TestCase):
    def test_parsed_as_the_server_reads_them(self):
        for datagram, want in ENVELOPES:
            with self.subTest(datagram=datagram):
                self.assertEqual(kp.parse_envelope(datagram), want)

    def test_built_byte_for_byte(self):
        self.assertEqual(kp.envelope("ana", "segredo1", "srv"), b"#-/ana|segredo1|srv:")
        self.assertEqual(kp.envelope("Rob\u00f4", "pw", "kdr", 3), b"#-/Rob\xf4|pw|kdr:3")
        for datagram, want in ENVELOPES[:3]:
            self.assertEqual(kp.encode(want), datagram)


class StateQuery(unittest.TestCase):
    def setUp(self):
        fd, self.path = tempfile.mkstemp(suffix=".json")
        with os.fdopen(fd, "w") as f:
            json.dump({"tanks": {"1": [1, 300, 400], "2": [0, 0, 0]}, "niks": {"1": "ana"},
                       "slot": 2}, f)
        self.addCleanup(os.remove, self.path)

    def run_query(self, expression, path=None):
        return subprocess.run([sys.executable, os.path.join(HERE, "query.py"), path or self.path,
                               expression], capture_output=True, text=True)

    def test_a_comprehension_may_name_any_field(self):
        out = self.run_query("[s for s in tanks if tanks[s][0] and niks.get(s) == 'ana']")
        self.assertEqual((out.returncode, out.stdout, out.stderr), (0, "['1']\n", ""))
        out = self.run_query("slot")
        self.assertEqual((out.returncode, out.stdout), (0, "2\n"))

    def test_errors_are_told_and_fail(self):
        for expression, error in [("tanks['3'][0]", "KeyError"), ("nosuch", "NameError"),
                                  ("[s for s in", "SyntaxError")]:
            with self.subTest(expression=expression):
                out = self.run_query(expression)
                self.assertEqual((out.returncode, out.stdout), (1, ""))
                self.assertIn(error, out.stderr)
        out = self.run_query("slot", self.path + ".missing")
        self.assertEqual(out.returncode, 1)
        self.assertIn("FileNotFoundError", out.stderr)


class Layout(unittest.TestCase):
    def test_scale_by_screen(self):
        for screen, q in [((800, 600), 4), ((1024, 768), 4), ((1280, 1024), 5),
                          ((1920, 1080), 5), ((2560, 1440), 7), ((3840, 2160), 11)]:
            with self.subTest(screen=screen):
                self.assertEqual(layout.quarters(*screen), q)

    def test_control_places(self):
        # 1024 x 768: the panel at (282, 673); 1920 x 1080: at (673, 961), 5 quarters.
        for screen, control, place in [
                ((1024, 768), "nick", (447, 684)), ((1024, 768), "password", (577, 684)),
                ((1024, 768), "enter", (658, 685)), ((1024, 768), "quit", (511, 745)),
                ((1024, 768), "led", (512, 703)), ((1920, 1080), "enter", (1143, 976)),
                ((1920, 1080), "nick", (879, 975))]:
            with self.subTest(screen=screen, control=control):
                self.assertEqual(layout.point(*screen, control), place)

    def test_view(self):
        # The view's own scale on a large screen: the largest quarter between the panels.
        for screen, rect in [((1024, 768), (112, 184, 800, 400, 4)),
                             ((800, 600), (0, 100, 800, 400, 4)),
                             ((640, 480), (0, 40, 800, 400, 4)),
                             ((1920, 1080), (160, 140, 1600, 800, 8)),
                             ((2560, 1440), (280, 220, 2000, 1000, 10)),
                             ((3840, 2160), (320, 280, 3200, 1600, 16)),
                             ((1280, 1024), (40, 212, 1200, 600, 6)),
                             ((1366, 768), (183, 134, 1000, 500, 5)),
                             ((1280, 500), (240, 50, 800, 400, 4))]:
            with self.subTest(screen=screen):
                self.assertEqual(layout.view(*screen), rect)


class SoundCheck(unittest.TestCase):
    """Recordings like SDL's disk driver writes, mixed here from the synthesizer's own sounds as
    the client's mixer mixes them (each at a gain and a pan): engines running or not, a shot or
    not, and other sounds. The build renders the sounds; KV_SOUNDS names their folder."""

    SOUNDS = os.environ.get("KV_SOUNDS", os.path.join(HERE, "..", "..", "build", "debug", "assets",
                                                      "sounds"))
    OFFSET = 2 * sound_check.RATE * sound_check.FRAME  # the shot fired 2 s in

    def setUp(self):
        if not os.path.exists(os.path.join(self.SOUNDS, "shot.wav")):
            self.skipTest(f"no rendered sounds in {self.SOUNDS} (the build makes them)")
        self.shot_wav = os.path.join(self.SOUNDS, "shot.wav")

    def recording(self, shot_at=None, shot_gain=0.3, pan=0.0, engines=(), others=()):
        """Six seconds: engines as (gain, pitch, pan), looping; the shot at shot_at seconds;
        others as (sound, seconds, gain)."""
        import array
        rate = sound_check.RATE
        n = 6 * rate
        left, right = [0.0] * n, [0.0] * n
        for gain, pitch, side in engines:
            engine = sound_check.read_wav(os.path.join(self.SOUNDS, "engine.wav"))
            pos = 0.0
            for i in range(n):
                k = int(pos)
                v = engine[k % len(engine)] + (pos - k) * (engine[(k + 1) % len(engine)] -
                                                            engine[k % len(engine)])
                left[i] += gain * v * (1 - side)
                right[i] += gain * v * (1 + side)
                pos += pitch
        sounds = list(others)
        if shot_at is not None:
            sounds.append(("shot", shot_at, shot_gain, pan))
        for name, at, gain, *side in sounds:
            side = side[0] if side else 0.0
            start = int(at * rate)
            for k, v in enumerate(sound_check.read_wav(os.path.join(self.SOUNDS, name + ".wav"))):
                if 0 <= start + k < n:
                    left[start + k] += gain * v * (1 - side)
                    right[start + k] += gain * v * (1 + side)
        samples = array.array("h")
        for a, b in zip(left, right):
            samples.extend((max(-32768, min(32767, int(a))), max(-32768, min(32767, int(b)))))
        fd, path = tempfile.mkstemp(suffix=".raw")
        with os.fdopen(fd, "wb") as f:
            f.write(samples.tobytes())
        self.addCleanup(os.remove, path)
        return path

    def test_the_shot_is_recognised_whatever_else_plays(self):
        own, other = (0.19, 1.2, 0.0), (0.25, 0.9, 0.5)
        cases = [
            # shot at (s), its gain and pan, the engines, other sounds: heard
            (2.3, 0.3, 0.0, (), (), True),
            (4.7, 0.3, 0.0, (), (), True),  # 2.7 s late: a busy client
            (2.3, 0.3, 0.6, (own,), (), True),  # panned to one side
            # The run that failed with the loudness rule: an engine at 1,200, the shot 3,200
            # loud at its loudest, less than 3 times the engine.
            (2.5, 0.31, 0.0, (own,), (), True),
            # Engines louder than the shot itself at its loudest.
            (2.5, 0.3, 0.0, ((0.35, 1.1, 0.0), other), (), True),
            (2.5, 0.2, 0.0, ((0.5, 1.0, 0.0),), (), True),
            # No shot: engines, or engines and the other loud sounds of a battle, or silence.
            (None, 0, 0.0, ((0.35, 1.1, 0.0), other), (), False),
            (None, 0, 0.0, (own,), (("hit", 2.4, 0.8), ("explosion", 3.0, 0.8)), False),
            (None, 0, 0.0, (), (), False),
            # A shot before the moment of firing, or too late after it.
            (1.5, 0.3, 0.0, (own,), (), False),
            (5.1, 0.3, 0.0, (own,), (), False),
            # One that is barely audible.
            (2.3, 0.05, 0.0, (), (), False),
        ]
        for shot_at, gain, pan, engines, others, heard in cases:
            with self.subTest(shot_at=shot_at, gain=gain, engines=engines, others=others):
                path = self.recording(shot_at, gain, pan, engines, others)
                self.assertEqual(sound_check.shot(path, self.OFFSET, self.shot_wav), heard)

    def test_a_recorded_shot_whose_loudness_peaks_late_is_found(self):
        """0.4 s that a LAN run's client recorded as its shot went off over the engines: the
        loudness envelopes match best some 30 ms after the shot's start, further than a search
        of 5 ms either side reaches. Three seconds of silence follow it."""
        import wave
        with wave.open(os.path.join(HERE, "..", "data", "sound", "lan-shot-over-engines.wav")) as w:
            recorded = w.readframes(w.getnframes())
        fd, path = tempfile.mkstemp(suffix=".raw")
        with os.fdopen(fd, "wb") as f:
            f.write(recorded + bytes(3 * sound_check.RATE * sound_check.FRAME))
        self.addCleanup(os.remove, path)
        self.assertTrue(sound_check.shot(path, 0, self.shot_wav))

    def test_a_short_recording_is_no_shot(self):
        path = self.recording(2.3)
        with open(path, "r+b") as f:
            f.truncate(self.OFFSET + sound_check.RATE * sound_check.FRAME)  # 1 s after
        self.assertFalse(sound_check.shot(path, self.OFFSET, self.shot_wav))

    def test_the_excerpt_is_kept_as_wav(self):
        import wave
        fd, wav_path = tempfile.mkstemp(suffix=".wav")
        os.close(fd)
        self.addCleanup(os.remove, wav_path)
        sound_check.shot(self.recording(2.1), self.OFFSET, self.shot_wav, wav_path)
        with wave.open(wav_path) as w:
            self.assertEqual((w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()),
                             (2, 2, 48000, 4 * 48000))


class LobbyShots(unittest.TestCase):
    """Screenshots of 1024 x 768 drawn here: the list of servers and the chat corner, both on the
    view's place (112, 184)."""

    GREY, WHITE, BLUE, INK = (128, 128, 128), (255, 255, 255), (48, 140, 198), (0, 0, 0)

    def screenshot(self, boxes):
        """A grey screen with the list's white inside, then each (x0, y0, x1, y1, colour) box."""
        pixels = bytearray(bytes(self.GREY) * (1024 * 768))
        for x0, y0, x1, y1, colour in [(263, 225, 761, 443, self.WHITE)] + boxes:
            for y in range(y0, y1):
                pixels[3 * (1024 * y + x0):3 * (1024 * y + x1)] = bytes(colour) * (x1 - x0)
        fd, path = tempfile.mkstemp(suffix=".ppm")
        with os.fdopen(fd, "wb") as f:
            f.write(b"P6\n1024 768\n255\n" + bytes(pixels))
        self.addCleanup(os.remove, path)
        return path

    def rows(self, boxes):
        from contextlib import redirect_stdout
        from io import StringIO
        out = StringIO()
        with redirect_stdout(out):
            found = shot_check.server_rows(self.screenshot(boxes))
        return found, out.getvalue().splitlines()

    def test_rows_their_kind_lines_and_ink(self):
        band = (263, 225, 761, 240, self.BLUE)
        white_text = (267, 228, 477, 238, self.WHITE)
        cases = [
            ("the first selected, a wider second",
             [band, white_text, (267, 243, 649, 254, self.INK)],
             ["selected 225 239 267 476", "plain 243 253 267 648"]),
            # A band right under a plain row is a row of its own.
            ("the second selected",
             [(267, 228, 477, 239, self.INK), (263, 240, 761, 255, self.BLUE),
              (267, 243, 649, 254, self.WHITE)],
             ["plain 228 238 267 476", "selected 240 254 267 648"]),
            ("three plain rows", [(267, 228 + 15 * i, 300 + 100 * i, 238 + 15 * i, self.INK)
                                  for i in range(3)],
             ["plain 228 237 267 299", "plain 243 252 267 399", "plain 258 267 267 499"]),
            ("an empty list", [], []),
        ]
        for name, boxes, want in cases:
            with self.subTest(name):
                found, rows = self.rows(boxes)
                self.assertEqual(rows, want)
                self.assertEqual(found, bool(want))

    def test_chat_nickname_in_a_slot_colour(self):
        before = self.screenshot([])
        purple = shot_check.SLOT_COLOURS[4]
        orange, grey = shot_check.SLOT_COLOURS[3], (0xC0, 0xC0, 0xC0)
        cases = [(4, purple, 12, True), (4, purple, 9, False), (4, orange, 40, False),
                 (0, grey, 12, True), (0, purple, 40, False)]
        for slot, colour, count, shown in cases:
            with self.subTest(slot=slot, colour=colour, count=count):
                # A nickname's pixels at the chat line's place, bottom left of the view.
                after = self.screenshot([(124, 560, 124 + count, 561, colour)])
                self.assertEqual(shot_check.chat_nick(before, after, slot), shown)


if __name__ == "__main__":
    unittest.main()
