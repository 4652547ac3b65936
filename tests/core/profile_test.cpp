// The private-profile reader and writer and the raw list parse, on bytes in memory.
#include "customlist/profile.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace sb {
namespace {

using namespace std::string_literals;

// The build fails unless this source reaches the compiler as GBK, so every literal below hands the
// profile code the GBK bytes the rows are written for rather than another encoding of the same
// characters.
static_assert(std::string_view("音乐") == "\xD2\xF4\xC0\xD6", "literals must be GBK");

// GBK characters whose second byte is an ASCII sign: 遊 = DF 5B ("["), 礭 = B5 5D ("]"),
// 荺 = C7 5C ("\"). 0x81 0x41 and 0x81 0x61 are two different characters whose second
// bytes are "A" and "a".
const std::string kSection = "音乐";
// The default section's header with a CRLF ending. Rows prepend it to build file contents, and the
// round-trip test searches for it to tell which files already hold the section exactly as
// WriteItem would write it.
const std::string kHead = "[音乐]\r\n";

// Picks which of WriteItem and RemoveItem a row runs.
enum class Op { Write, Remove };

// One case for WriteItem or RemoveItem: the file bytes before the call, the operation with its
// name and value, and the whole file expected after. Remove rows leave value empty because
// RemoveItem takes none.
struct WriteRow {
  const char* what;
  std::string before;
  Op op;
  std::string name;
  std::string value;
  std::optional<std::string> after;  // nullopt: nothing to write, the file stays as it is
  // Only rows about other headers set this, as the seventh initializer; the rest use the default
  // section.
  std::string section = kSection;
};

// Each row compares the entire returned file, so a byte changed anywhere outside the target line
// fails it. An expected nullopt covers two cases: a change that would leave the bytes as they are,
// and a name or value refused for holding CR, LF or NUL.
TEST(ProfileTest, WritesAndRemovesTouchOnlyTheirLine) {
  const std::vector<WriteRow> rows = {
      {"a missing file is created", "", Op::Write, "a.mp3", "C:\\a.mp3",
       "[音乐]\r\na.mp3=C:\\a.mp3\r\n"},
      {"a file of one line break gets the section", "\r\n", Op::Write, "a", "1",
       "\r\n[音乐]\r\na=1\r\n"},
      {"a new entry follows the section's last entry, before blank lines and the next section",
       "; note\r\n[音乐]\r\na=1\r\nplain line\r\nb=2\r\n\r\n[x]\r\nc=3\r\n", Op::Write, "c", "4",
       "; note\r\n[音乐]\r\na=1\r\nplain line\r\nb=2\r\nc=4\r\n\r\n[x]\r\nc=3\r\n"},
      {"a section without entries gets the entry right after its header", "[音乐]\r\n\r\n[x]\r\n",
       Op::Write, "a", "1", "[音乐]\r\na=1\r\n\r\n[x]\r\n"},
      {"a missing section is appended after a line break", "[x]\r\nk=v", Op::Write, "a", "1",
       "[x]\r\nk=v\r\n[音乐]\r\na=1\r\n"},
      {"a missing section follows a final CRLF directly", "[x]\r\nk=v\r\n", Op::Write, "a", "1",
       "[x]\r\nk=v\r\n[音乐]\r\na=1\r\n"},
      {"a file ending in a bare LF gets a CRLF before the new section", "[x]\nk=v\n", Op::Write,
       "a", "1", "[x]\nk=v\n\r\n[音乐]\r\na=1\r\n"},
      {"after a last line without ending a CRLF goes in first", kHead + "a=1", Op::Write, "b", "2",
       kHead + "a=1\r\nb=2\r\n"},
      {"after a header without ending", "[音乐]", Op::Write, "a", "1", "[音乐]\r\na=1\r\n"},
      {"after a bare-LF entry a CRLF goes in; other LF lines stay as they are",
       "[音乐]\nx=1\nfoo\n[y]\nz=2\n", Op::Write, "a", "1",
       "[音乐]\nx=1\n\r\na=1\r\nfoo\n[y]\nz=2\n"},
      {"a bare-LF entry's value is replaced, its ending kept", "[音乐]\nx=1\nfoo\n", Op::Write, "x",
       "9", "[音乐]\nx=9\nfoo\n"},
      {"a replaced entry keeps its place and the spelling of its name",
       kHead + "Song.MP3=old\r\nz=1\r\n", Op::Write, "song.mp3", "new",
       kHead + "Song.MP3=new\r\nz=1\r\n"},
      {"the same value again writes nothing", kHead + "a=C:\\a\r\n", Op::Write, "A", "C:\\a",
       std::nullopt},
      {"spaces around the stored name are kept, those after = dropped", kHead + "  a  =  old  \r\n",
       Op::Write, "a", "new", kHead + "  a  =new\r\n"},
      {"the first of duplicate names is replaced", kHead + "a=1\r\na=2\r\n", Op::Write, "a", "3",
       kHead + "a=3\r\na=2\r\n"},
      {"the first of duplicate sections is used", kHead + "a=1\r\n" + kHead + "b=2\r\n", Op::Write,
       "b", "3", kHead + "a=1\r\nb=3\r\n" + kHead + "b=2\r\n"},
      {"lines before the first section are no entries", "a=0\r\n" + kHead, Op::Write, "a", "1",
       "a=0\r\n" + kHead + "a=1\r\n"},
      {"a name that holds = finds its own line", kHead + "a=b.mp3=old\r\n", Op::Write, "a=b.mp3",
       "new", kHead + "a=b.mp3=new\r\n"},
      {"a name that begins with [ is an entry, not a header", kHead + "[Live] x.mp3=p\r\n",
       Op::Write, "y", "q", kHead + "[Live] x.mp3=p\r\ny=q\r\n"},
      {"a line [name]=path is an entry too", kHead + "[abc]=C:\\[abc]\r\n", Op::Write, "[abc]",
       "D:\\[abc]", kHead + "[abc]=D:\\[abc]\r\n"},
      {"the empty name is a name", kHead + "a=1\r\n", Op::Write, "", "v", kHead + "a=1\r\n=v\r\n"},
      {"values and names are written verbatim", "", Op::Write, " n ", " 'v' ",
       "[音乐]\r\n n = 'v' \r\n"},
      {"a trail byte 5B is not [: the header [遊] is a section", "[遊]\r\na=1\r\n", Op::Write, "a",
       "2", "[遊]\r\na=2\r\n", "遊"},
      {"a trail byte 5D is not ]: [礭 is no header", "[礭\r\na=1\r\n", Op::Write, "a", "2",
       "[礭\r\na=1\r\n[礭]\r\na=2\r\n", "礭"},
      {"a name whose trail byte is [ or ]", kHead + "遊礭.mp3=1\r\n", Op::Write, "遊礭.mp3", "2",
       kHead + "遊礭.mp3=2\r\n"},
      {"trail bytes are not folded", kHead + "\x81\x41=1\r\n", Op::Write, "\x81\x61", "2",
       kHead + "\x81\x41=1\r\n\x81\x61=2\r\n"},
      {"a lone lead byte does not match a double-byte character", kHead + "x\x81\x41=1\r\n",
       Op::Write, "x\x81", "2", kHead + "x\x81\x41=1\r\nx\x81=2\r\n"},
      {"ASCII letters of section names are folded", "[Music]\r\na=1\r\n", Op::Write, "a", "2",
       "[Music]\r\na=2\r\n", "MUSIC"},
      {"a name with CR is refused", kHead, Op::Write, "a\rb", "1", std::nullopt},
      {"a name with LF is refused", kHead, Op::Write, "a\nb", "1", std::nullopt},
      {"a name with NUL is refused", kHead, Op::Write, "a\0b"s, "1", std::nullopt},
      {"a value with LF is refused", kHead, Op::Write, "a", "C:\\x\n[y]", std::nullopt},
      {"a value with NUL is refused", "", Op::Write, "a", "C:\\a\0b"s, std::nullopt},

      {"remove takes the first of duplicate names with its line ending",
       kHead + "a=1\r\nA=2\r\nb=3\r\n", Op::Remove, "a", "", kHead + "A=2\r\nb=3\r\n"},
      {"remove of a missing name writes nothing", kHead + "a=1\r\n", Op::Remove, "b", "",
       std::nullopt},
      {"remove of the empty name takes only the empty name's line", kHead + "a=1\r\n =x\r\nb=2\r\n",
       Op::Remove, "", "", kHead + "a=1\r\nb=2\r\n"},
      {"remove of the empty name without such a line keeps the section", kHead + "a=1\r\n",
       Op::Remove, "", "", std::nullopt},
      {"remove never takes a header", kHead + "a=1\r\n", Op::Remove, "[音乐]", "", std::nullopt},
      {"remove of the last line without ending", kHead + "a=1\r\nb=2", Op::Remove, "b", "",
       kHead + "a=1\r\n"},
      {"remove of a bare-LF line", "[音乐]\na=1\nb=2\n", Op::Remove, "a", "", "[音乐]\nb=2\n"},
      {"remove leaves other sections alone", kHead + "a=1\r\n[x]\r\nb=2\r\n", Op::Remove, "b", "",
       std::nullopt},
      {"remove of a name with LF writes nothing", kHead + "a\n=1\r\n", Op::Remove, "a\n", "",
       std::nullopt},
      {"remove of a name with trail bytes", kHead + "遊.mp3=1\r\n礭=2\r\n", Op::Remove, "遊.mp3",
       "", kHead + "礭=2\r\n"},
  };
  // SCOPED_TRACE adds the row's description to any failure in this pass, so a failing row can be
  // found in the table.
  for (const WriteRow& row : rows) {
    SCOPED_TRACE(row.what);
    // The optional is compared as a whole, so returning a file where nullopt was expected fails
    // just like returning the wrong bytes.
    const std::optional<std::string> after =
        row.op == Op::Write ? profile::WriteItem(row.before, row.section, row.name, row.value)
                            : profile::RemoveItem(row.before, row.section, row.name);
    EXPECT_EQ(after, row.after);
  }
}

// One ReadItem case: the file bytes, the name looked up, the value expected and the section, which
// defaults to kSection. Rows for a missing file, section or name all expect the empty value.
struct ReadRow {
  const char* what;
  std::string file;
  std::string name;
  std::string value;
  std::string section = kSection;
};

// These rows fix the lookup rules the writer must agree with. Only the first matching section
// counts, and lines before any header are not entries. Names match with ASCII letters folded but
// other bytes compared exactly. Spaces and one pair of matching quotes are trimmed from the value.
TEST(ProfileTest, ReadsTheFirstEntryOfTheFirstSection) {
  const std::vector<ReadRow> rows = {
      {"an empty file", "", "a", ""},
      {"a missing section", "[x]\r\na=1\r\n", "a", ""},
      {"a missing name", kHead + "a=1\r\n", "b", ""},
      {"lines before the first section are not read", "a=0\r\n" + kHead, "a", ""},
      {"the first of duplicate names", kHead + "a=1\r\nA=2\r\n", "a", "1"},
      {"the first of duplicate sections", kHead + "b=1\r\n" + kHead + "a=2\r\n", "a", ""},
      {"spaces around name and value", kHead + " \ta  =  v w \t\r\n", " a ", "v w"},
      {"double quotes", kHead + "a=\"x y\"\r\n", "a", "x y"},
      {"single quotes inside spaces", kHead + "a= ' x ' \r\n", "a", " x "},
      {"unmatched quotes stay", kHead + "a=\"x'\r\n", "a", "\"x'"},
      {"one quote stays", kHead + "a=\"\r\n", "a", "\""},
      {"only one pair is removed", kHead + "a=\"\"x\"\"\r\n", "a", "\"x\""},
      {"a bare-LF file", "[音乐]\na=1\nb=2\n", "b", "2"},
      {"a last line without ending", kHead + "a=1", "a", "1"},
      {"ASCII case is ignored", kHead + "SONG.mp3=1\r\n", "song.MP3", "1"},
      {"trail bytes are compared exactly", kHead + "\x81\x41=1\r\n", "\x81\x61", ""},
      {"the name is read up to the first =", kHead + "a=b=c\r\n", "a", "b=c"},
      {"a name that holds =", kHead + "a=b=c\r\n", "a=b", "c"},
      {"a trail byte 5B in the header", "[遊]\r\n遊=1\r\n", "遊", "1", "遊"},
      {"a trail byte 5D ends no header", "[礭]\r\n[礭\r\na=1\r\n", "a", "1", "礭"},
      {"a header may be surrounded by spaces", "  [ 音乐 ]  \r\na=1\r\n", "a", "1"},
      {"the section ends at the next header", kHead + "[x]\r\na=1\r\n", "a", ""},
      {"the empty name", kHead + "a=1\r\n=2\r\n", "", "2"},
      {"a name with LF finds nothing", kHead + "a\n=1\r\n", "a\n", ""},
  };
  for (const ReadRow& row : rows) {
    SCOPED_TRACE(row.what);
    // The last row shows a lookup name holding LF finds nothing, even though a line begins with
    // those bytes across the break.
    EXPECT_EQ(profile::ReadItem(row.file, row.section, row.name), row.value);
  }
}

// Every name written can be read back and removed again, in whatever file it lands, and
// the bytes around the changed line stay as they were.
TEST(ProfileTest, WrittenNamesRoundTrip) {
  // The files cover five cases: an empty file and one without the section. One has a comment and a
  // blank line after its entries, then another section whose last line has no ending. The last two
  // are a bare-LF file and a bare header with no line ending.
  const std::vector<std::string> files = {
      "",
      "head line\r\n[x]\r\na=0\r\n",
      "[音乐]\r\n; comment\r\nz=1\r\n\r\n[x]\r\nq=2",
      "[音乐]\nz=1\n",
      "[音乐]",
  };
  // These names stress case folding and GBK handling: case variants, trail bytes equal to [ ] or
  // \, a leading [, the empty name, an embedded = and a lone lead byte at the end. The last is a
  // lead byte followed by a, to pair with "A"-like trail cases.
  const std::vector<std::string> names = {
      "a.mp3", "A.MP3", "遊戲.mp3", "礭荺.wav", "[Live].mp3", "", "a=b.mp3", "x\x81", "\x81\x61",
  };
  // Every file meets every name, 5 × 9 = 45 cases, each starting again from the untouched file.
  for (const std::string& file : files) {
    for (const std::string& name : names) {
      SCOPED_TRACE("file \"" + file + "\", name \"" + name + "\"");
      // Embedding the name makes each case store a distinct value, so a read that found the wrong
      // line would not match by chance.
      const std::string value = "C:\\dir\\" + name;
      const std::optional<std::string> written = profile::WriteItem(file, kSection, name, value);
      ASSERT_TRUE(written);
      EXPECT_EQ(profile::ReadItem(*written, kSection, name), value);
      // Reading an entry of section x before and after the write shows that the insertion left the
      // other section's content readable as it was.
      EXPECT_EQ(profile::ReadItem(*written, "x", "a"), profile::ReadItem(file, "x", "a"));
      const std::optional<std::string> removed = profile::RemoveItem(*written, kSection, name);
      ASSERT_TRUE(removed);
      EXPECT_EQ(profile::ReadItem(*removed, kSection, name), "");
      // Only files holding the header with CRLF give back their exact bytes. In the others the
      // write added a header or a CRLF, and removing the entry leaves that behind.
      if (file.find(kHead) != std::string::npos) {
        EXPECT_EQ(*removed, file) << "add then remove gives back the file";
      }
    }
  }
}

// One raw-parse case: the input bytes and the names expected, in file order.
struct ParseRow {
  const char* what;
  std::string bytes;
  std::vector<std::string> names;
};

// The raw parse knows no sections, quotes or trimming. It splits on CRLF only, and each piece
// holding an = yields the bytes before its first =, even a header such as [a=b]. A bare LF or lone
// CR stays inside its piece.
TEST(ProfileTest, RawParseListsEveryPieceWithEquals) {
  const std::vector<ParseRow> rows = {
      {"no bytes", "", {}},
      {"one section", kHead + "a.mp3=C:\\a.mp3\r\nb=2\r\n", {"a.mp3", "b"}},
      {"every section, in file order",
       kHead + "a=1\r\n[x]\r\nb=2\r\n" + kHead + "c=3",
       {"a", "b", "c"}},
      {"up to the first =", "a=b.mp3=C:\\a=b.mp3\r\n", {"a"}},
      {"pieces without = are skipped", "\r\n;x\r\n[a=b]\r\n", {"[a"}},
      {"no trimming", " a =1\r\n", {" a "}},
      {"the empty name", "=x\r\n", {""}},
      {"bare LF lines make one piece", "[音乐]\na=1\nb=2\n", {"[音乐]\na"}},
      {"a lone CR stays in the piece", "a\r=1\r\r\nb=2", {"a\r", "b"}},
      {"zero bytes are kept", "a\0b=1\r\n"s, {"a\0b"s}},
  };
  for (const ParseRow& row : rows) {
    SCOPED_TRACE(row.what);
    // The whole vector is compared, so the order and count of names matter as well as their bytes.
    EXPECT_EQ(ParseCustomListNames(row.bytes), row.names);
  }
}

}  // namespace
}  // namespace sb
