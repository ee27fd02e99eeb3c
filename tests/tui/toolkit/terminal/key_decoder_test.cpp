/*
 * Checks KeyDecoder, which turns raw terminal input bytes into key events. The decode helper feeds
 * bytes in pieces and drains next() after each piece. It then calls flush() for anything still
 * held, as a caller would once the wait after ESC ran out. One shared table of inputs and expected
 * events is run whole and cut at every byte, so a read boundary must never change the result.
 * Further tests cover held incomplete input, dropping of unknown or over-long sequences and
 * control strings, and recovery after flush.
 */
#include "toolkit/terminal/key_decoder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tk::Key;
using tk::KeyCode;
using tk::KeyEvent;
using tk::KeyModifiers;

constexpr KeyModifiers kNone = KeyModifiers::None;
constexpr KeyModifiers kShift = KeyModifiers::Shift;
constexpr KeyModifiers kCtrl = KeyModifiers::Ctrl;
constexpr KeyModifiers kAlt = KeyModifiers::Alt;

// Every expected event is a Press, so the table never needs to name the kind.
KeyEvent ev(KeyCode code, KeyModifiers mods = kNone) { return KeyEvent{code, mods, tk::KeyEventKind::Press}; }
KeyEvent ch(char32_t c, KeyModifiers mods = kNone) { return ev(KeyCode::character(c), mods); }
KeyEvent fn(std::uint8_t n, KeyModifiers mods = kNone) { return ev(KeyCode::function(n), mods); }

// Feeds the bytes in pieces cut at `cuts`, taking events after every piece,
// and resolves what is held at the end as the short wait after ESC would.
std::vector<KeyEvent> decode(const std::string& bytes, std::vector<std::size_t> cuts = {}) {
  tk::KeyDecoder d;
  std::vector<KeyEvent> out;
  std::size_t from = 0;
  // The input's end is added as the last cut, so an empty cut list feeds everything in one piece.
  // The cuts must be ascending and no larger than the input, or the substring length underflows.
  cuts.push_back(bytes.size());
  for (std::size_t cut : cuts) {
    d.feed(std::string_view(bytes).substr(from, cut - from));
    from = cut;
    while (auto e = d.next()) out.push_back(*e);
  }
  // flush is called only when something is held. It may give no event, as with a sequence that is
  // dropped.
  if (d.has_pending()) {
    if (auto e = d.flush()) out.push_back(*e);
  }
  // After the final flush the decoder must hold nothing.
  EXPECT_FALSE(d.has_pending());
  return out;
}

// One table row: the input bytes and the events they must decode to, in order.
struct Case {
  const char* name;
  std::string bytes;
  std::vector<KeyEvent> events;
};

// Built once and shared by the whole-input test and the split-input test.
const std::vector<Case>& cases() {
  // Rules the table relies on: an uppercase letter gets Shift, but a shifted symbol does not. ESC
  // before a key gives that key with Alt. The CSI modifier parameter is one plus the sum of Shift
  // 1, Alt 2, Ctrl 4 and Meta 8, so 5 is Ctrl, 4 is Shift with Alt and 16 is all four. Unknown
  // sequences and malformed UTF-8 vanish without an event.
  static const std::vector<Case> all = {
      {"plain letters", "ab", {ch('a'), ch('b')}},
      {"uppercase letter carries Shift", "X", {ch('X', kShift)}},
      {"shifted symbol carries nothing", "!@", {ch('!'), ch('@')}},
      {"space", " ", {ch(' ')}},
      {"UTF-8 two, three and four bytes", "é▌😀", {ch(U'é'), ch(U'▌'), ch(U'😀')}},
      {"Enter as CR and as LF", "\r\n", {ev(Key::Enter), ev(Key::Enter)}},
      {"Tab", "\t", {ev(Key::Tab)}},
      {"Backspace as DEL and as BS", std::string("\x7f\x08"), {ev(Key::Backspace), ev(Key::Backspace)}},
      {"Ctrl+C", "\x03", {ch('c', kCtrl)}},
      {"Ctrl+A and Ctrl+Z", "\x01\x1a", {ch('a', kCtrl), ch('z', kCtrl)}},
      {"Ctrl+Space", std::string("\0", 1), {ch(' ', kCtrl)}},
      {"lone Esc", "\x1b", {ev(Key::Esc)}},
      {"Esc Esc", "\x1b\x1b", {ev(Key::Esc), ev(Key::Esc)}},
      {"Alt+1", "\x1b" "1", {ch('1', kAlt)}},
      {"Alt+2", "\x1b" "2", {ch('2', kAlt)}},
      {"Alt+Shift+A", "\x1b" "A", {ch('A', kAlt | kShift)}},
      {"Alt+Enter", "\x1b\r", {ev(Key::Enter, kAlt)}},
      {"Ctrl+Alt+x", "\x1b\x18", {ch('x', kCtrl | kAlt)}},
      {"Alt+é", "\x1b\xc3\xa9", {ch(U'é', kAlt)}},
      {"arrows CSI", "\x1b[A\x1b[B\x1b[C\x1b[D",
       {ev(Key::Up), ev(Key::Down), ev(Key::Right), ev(Key::Left)}},
      {"arrows SS3", "\x1bOA\x1bOD", {ev(Key::Up), ev(Key::Left)}},
      {"Ctrl+Up", "\x1b[1;5A", {ev(Key::Up, kCtrl)}},
      {"Shift+Alt+Right", "\x1b[1;4C", {ev(Key::Right, kShift | kAlt)}},
      {"Ctrl+Shift+Alt+Meta+Down", "\x1b[1;16B", {ev(Key::Down, kShift | kAlt | kCtrl | KeyModifiers::Meta)}},
      {"Home and End, all forms", "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
       {ev(Key::Home), ev(Key::End), ev(Key::Home), ev(Key::End), ev(Key::Home), ev(Key::End), ev(Key::Home),
        ev(Key::End)}},
      {"Insert Delete PageUp PageDown", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
       {ev(Key::Insert), ev(Key::Delete), ev(Key::PageUp), ev(Key::PageDown)}},
      {"Ctrl+Delete", "\x1b[3;5~", {ev(Key::Delete, kCtrl)}},
      {"F1-F4 SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {fn(1), fn(2), fn(3), fn(4)}},
      {"F1-F4 CSI with modifier", "\x1b[1;2P\x1b[1;5S", {fn(1, kShift), fn(4, kCtrl)}},
      {"F1-F12 CSI ~",
       "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
       {fn(1), fn(2), fn(3), fn(4), fn(5), fn(6), fn(7), fn(8), fn(9), fn(10), fn(11), fn(12)}},
      {"F5", "\x1b[15~", {fn(5)}},
      {"Shift+F5", "\x1b[15;2~", {fn(5, kShift)}},
      {"Linux console F1 and F5", "\x1b[[A\x1b[[E", {fn(1), fn(5)}},
      {"BackTab", "\x1b[Z", {ev(Key::BackTab, kShift)}},
      {"keypad Enter", "\x1bOM", {ev(Key::Enter)}},
      {"unknown sequences are dropped", "\x1b[200~a\x1b[?1;2c\x1b[99~\x1b[12;40R\x1b[I" "b", {ch('a'), ch('b')}},
      {"malformed UTF-8 is dropped", "a\xff\xc3" "b", {ch('a'), ch('b')}},
      {"a broken CSI gives way to the next key", "\x1b[1\x01", {ch('a', kCtrl)}},
      {"held ESC [ resolves to Alt+[", "\x1b[", {ch('[', kAlt)}},
      {"held ESC O resolves to Alt+Shift+O", "\x1bO", {ch('O', kAlt | kShift)}},
      {"ESC O then an unknown byte", "\x1bOx", {ch('O', kAlt | kShift), ch('x')}},
      {"kinds are always Press", "\x1b[A", {ev(Key::Up)}},
  };
  return all;
}

TEST(KeyDecoder, DecodesByteSequences) {
  for (const Case& c : cases()) EXPECT_EQ(decode(c.bytes), c.events) << c.name;
}

TEST(KeyDecoder, SequencesSplitAcrossReadsDecodeTheSame) {
  for (const Case& c : cases()) {
    // Each cut from 1 to size-1 splits the input into two reads, including cuts inside multi-byte
    // characters and escape sequences.
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
      // A cut right after an ESC that stands alone at the end of a read is
      // resolved by the caller's timeout, never by the decoder: the same bytes
      // must decode identically wherever the read boundary falls.
      EXPECT_EQ(decode(c.bytes, {cut}), c.events) << c.name << " cut at " << cut;
    }
  }
}

TEST(KeyDecoder, HoldsAnIncompleteSequenceUntilMoreBytesCome) {
  tk::KeyDecoder d;
  d.feed("\x1b");
  // A lone ESC could still begin a sequence, so next gives nothing until more bytes or a flush
  // arrive.
  EXPECT_FALSE(d.next());
  EXPECT_TRUE(d.has_pending());
  d.feed("[1;");
  EXPECT_FALSE(d.next());
  d.feed("5A");
  // Parameter 5 means Ctrl, one more than Ctrl's bit value of 4.
  EXPECT_EQ(d.next(), ev(Key::Up, kCtrl));
  EXPECT_FALSE(d.has_pending());

  // An incomplete UTF-8 character is held the same way as an incomplete escape sequence.
  d.feed("\xe2\x96");  // two bytes of ▌
  EXPECT_FALSE(d.next());
  EXPECT_TRUE(d.has_pending());
  d.feed("\x8c");
  EXPECT_EQ(d.next(), ch(U'▌'));
}

// Terminal replies and over-long sequences never turn into keys, wherever
// the reads cut them: a CSI sequence of any length is dropped up to its
// final byte, control strings up to ST or BEL.
TEST(KeyDecoder, LongSequencesAndControlStringsAreDroppedWhole) {
  const std::string digits40(40, '1');
  const std::string osc_text = "]11;rgb:ffff/ffff/ffff";
  const std::string long_text = "]52;c;" + std::string(200, 'Q');
  // After a dropped sequence, the following bytes decode as usual: an uppercase 'C' comes out with
  // Shift as in the main table. A control byte or a new ESC ends a dropped CSI early and is
  // decoded itself.
  struct DropCase {
    const char* name;
    std::string bytes;
    std::vector<KeyEvent> events;
  } drop_cases[] = {
      {"CSI of 40 digits and C", "\x1b[" + digits40 + "C", {}},
      {"CSI of 40 digits, then a key", "\x1b[" + digits40 + "Cz", {ch('z')}},
      {"CSI of 300 parameter bytes", "\x1b[" + std::string(300, ';') + "~" + "a", {ch('a')}},
      {"long CSI broken by a control byte", "\x1b[" + digits40 + "\x01", {ch('a', kCtrl)}},
      {"long CSI broken by ESC", "\x1b[" + digits40 + "\x1b[A", {ev(Key::Up)}},
      {"OSC ended by ST", "\x1b" + osc_text + "\x1b\\" + "q", {ch('q')}},
      {"OSC ended by BEL", "\x1b" + osc_text + "\x07" + "q", {ch('q')}},
      {"long OSC ended by ST", "\x1b" + long_text + "\x1b\\" + "C", {ch('C', kShift)}},
      {"long OSC ended by BEL", "\x1b" + long_text + "\x07" + "C", {ch('C', kShift)}},
      {"DCS ended by ST", "\x1bP1$r0m\x1b\\x", {ch('x')}},
      {"long DCS ended by BEL", "\x1bP" + std::string(100, 'C') + "\x07" "x", {ch('x')}},
      {"SOS, PM and APC", "\x1bXabc\x1b\\\x1b^def\x07\x1b_" + std::string(50, 'g') + "\x1b\\" "y", {ch('y')}},
      {"OSC cut off by another sequence", "\x1b]0;title\x1b[B", {ev(Key::Down)}},
      {"empty OSC", "\x1b]\x07", {}},
  };
  for (const auto& c : drop_cases) {
    EXPECT_EQ(decode(c.bytes), c.events) << c.name;
    // Every single split point must give the same events as the unsplit input.
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
      EXPECT_EQ(decode(c.bytes, {cut}), c.events) << c.name << " cut at " << cut;
    }
    // One byte per read.
    std::vector<std::size_t> every;
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) every.push_back(cut);
    EXPECT_EQ(decode(c.bytes, every), c.events) << c.name << " byte by byte";
  }
}

// The openers of control strings are Alt keys when nothing follows them.
TEST(KeyDecoder, ControlStringOpenersAloneAreAltKeys) {
  // With nothing after the opener, flush resolves ESC plus the character as an Alt key. The
  // uppercase openers P and X also carry Shift.
  EXPECT_EQ(decode("\x1b]"), (std::vector<KeyEvent>{ch(']', kAlt)}));
  EXPECT_EQ(decode("\x1bP"), (std::vector<KeyEvent>{ch('P', kAlt | kShift)}));
  EXPECT_EQ(decode("\x1bX"), (std::vector<KeyEvent>{ch('X', kAlt | kShift)}));
  EXPECT_EQ(decode("\x1b_"), (std::vector<KeyEvent>{ch('_', kAlt)}));
  EXPECT_EQ(decode("\x1b^"), (std::vector<KeyEvent>{ch('^', kAlt)}));
}

// A dropped sequence whose rest never comes ends with the short wait, and
// the keys after it are read again.
TEST(KeyDecoder, AnUnfinishedDropEndsWithTheWait) {
  // The third input ends in an ESC that could begin the string terminator, and that state too must
  // be given up on flush.
  for (const std::string& start : {"\x1b[" + std::string(40, '1'), "\x1b]" + std::string(40, 'x'),
                                   "\x1b]" + std::string(40, 'x') + "\x1b"}) {
    tk::KeyDecoder d;
    d.feed(start);
    EXPECT_FALSE(d.next());
    EXPECT_TRUE(d.has_pending());
    // flush yields no event for a dropped sequence and only clears what was held.
    EXPECT_FALSE(d.flush());
    EXPECT_FALSE(d.has_pending());
    d.feed("q");
    // Once the flush has cleared the held bytes, the next byte decodes as an ordinary key.
    EXPECT_EQ(d.next(), ch('q'));
  }
}

// A sequence with one hundred parameter digits and the key after it must come out of one feed with
// no flush.
TEST(KeyDecoder, EndlessSequenceIsNotHeldForever) {
  tk::KeyDecoder d;
  d.feed("\x1b[" + std::string(100, '1') + "A" + "z");
  std::vector<KeyEvent> got;
  while (auto e = d.next()) got.push_back(*e);
  ASSERT_FALSE(got.empty());
  // Whatever the long sequence produced, the byte after it must still be decoded.
  EXPECT_EQ(got.back(), ch('z'));
}

}  // namespace
