/*
 * Runs the command reader on small files written to a scratch folder and compares the words, the
 * position and the exact log lines. A call of block_reader_state::next takes the pointer to the
 * current file record, reads a line and splits it into words; at an include it moves that pointer
 * to the included file, and back when that file ends. Refused files and overlong lines end the
 * reading with a model_error, while an end of file in the master gives false. The folder must be
 * the working directory before a file is opened, since the names are relative.
 */
#include "multibody/command/command_reader.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "support/test_support.hpp"

namespace {

using multibody::block_reader_state;
using multibody::command_file_type;
using multibody::command_line_type;

// Copies the first word_count entries only, so whatever the word storage holds beyond them does
// not enter a comparison.
std::vector<std::string> words_of(const command_line_type& command) {
    return {command.words.begin(), command.words.begin() + command.word_count};
}

// The master file of an include stack, opened from the scratch folder (which
// is the working directory, as when the shell opens a model).
struct open_master {
    // The record owns the master file, while current is the pointer that next moves into includes
    // and back. Comparing the two shows whether the reading is in the master. Members are
    // initialised in the order of declaration, so record must stay before current.
    std::unique_ptr<command_file_type> record = std::make_unique<command_file_type>();
    command_file_type* current = record.get();
    // EXPECT_TRUE is used because the fatal ASSERT macros return from the function and do not
    // compile in a constructor.
    explicit open_master(const std::string& name) {
        record->name = name;
        EXPECT_TRUE(record->open()) << name;
    }
};

// Splits text that comes from no file, so no closing ";" is needed and none is looked for.
command_line_type split(std::string_view text) {
    command_line_type command;
    multibody::split_into_words(text, command);
    return command;
}

// One input line with the words and the log lines it must give; an empty log list means that
// nothing may be logged.
struct line_case {
    const char* text;
    std::vector<std::string> words;
    std::vector<std::string> log;
};

TEST(CommandReader, ParsesOneLine) {
    const std::string comma_warning =
        " *** WARNING *** A comma \",\" is written within the command line. File m.kmf line nr. 1";
    // Unquoted words become lower case and quoted ones keep their case, so Mixed'In'Word gives
    // mixed, In and word. A quote that is never closed keeps the case of the rest, but blanks
    // still part the words. Text after ";" is dropped, a carriage return included. Without ";" the
    // line gives no words at all, only the error.
    const std::vector<line_case> cases = {
        {"Begin Aero ;", {"begin", "aero"}, {}},
        {"begin aero;", {"begin", "aero"}, {}},
        {"Filename 'Data/Blade.ae' ;", {"filename", "Data/Blade.ae"}, {}},
        {"   time_stop 10 ; end time", {"time_stop", "10"}, {}},
        {"; a comment line", {}, {}},
        {"  ;", {}, {}},
        {"", {}, {" *** ERROR *** No line termination in command line 1"}},
        {"time_stop 10", {}, {" *** ERROR *** No line termination in command line 1"}},
        {"a b c, d ;", {"a", "b", "c,", "d"}, {comma_warning, comma_warning, comma_warning}},
        {"a\tb \t c;", {"a", "b", "c"}, {}},
        {"\tLeading\ttab ;", {"leading", "tab"}, {}},
        {"Open 'Keeps Case ;", {"open", "Keeps", "Case"}, {}},
        {"name 'a''B' ;", {"name", "a", "B"}, {}},
        {"Mixed'In'Word ;", {"mixed", "In", "word"}, {}},
        {"crlf line ;\r", {"crlf", "line"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        k2test::scratch_dir dir;
        dir.write("m.kmf", std::string(c.text) + "\n");
        // The locals are destroyed in reverse order: the file is released first, then the working
        // directory guard, then the folder.
        k2test::cwd_guard cwd(dir.path());
        open_master master("m.kmf");
        numerics::log_capture log;
        block_reader_state state;
        // A blank, comment or unterminated line also returns true, with no words; false is kept
        // for the end of the reading.
        ASSERT_TRUE(state.next(master.current));
        EXPECT_EQ(words_of(state.command), c.words);
        EXPECT_EQ(log.lines(), c.log);
        EXPECT_EQ(master.current->line_number, 1);
    }
}

TEST(CommandReader, KeepsTwentyFiveWords) {
    std::string line;
    // Builds w1 to w26. With continue_in_file in front the line has 27 words, so w24 is the 25th
    // and last one kept, and w25 and w26 are dropped.
    for (int i = 1; i <= 26; ++i) line += k2test::joined({"w", std::to_string(i), " "});
    line += ";";
    k2test::scratch_dir dir;
    dir.write("m.kmf", "continue_in_file " + line + "\n");
    k2test::cwd_guard cwd(dir.path());
    open_master master("m.kmf");
    numerics::log_capture log;
    block_reader_state state;
    ASSERT_TRUE(state.next(master.current));
    EXPECT_EQ(state.command.word_count, 25);
    EXPECT_EQ(state.word(1), "continue_in_file");
    EXPECT_EQ(state.word(25), "w24");
    // The line is not followed as an include: it stays in the master file.
    EXPECT_EQ(master.current, master.record.get());
    // The second log line quotes the whole line as it was read, with the dropped words and the
    // ";".
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               " *** ERROR *** More than 25 words in line. Exceeding words ignored",
                               "  Line content: continue_in_file " + line}));
}

TEST(CommandReader, CutsLongLinesAndWords) {
    const std::string long_word(300, 'x');
    k2test::scratch_dir dir;
    // The first line has 603 characters but its ";" is the third, so the cut at 512 does no harm
    // and logs nothing. In the second line b is character 511 and ";" is character 513, so the
    // kept part has no terminator and gives no words.
    dir.write("m.kmf", "a ;" + std::string(600, 'y') + "\n" +             // cut, the rest skipped
                           std::string(510, ' ') + "b ;\n" +              // ";" beyond 512 characters
                           "w " + long_word + " ;\n" + "next ;\n");
    k2test::cwd_guard cwd(dir.path());
    open_master master("m.kmf");
    numerics::log_capture log;
    block_reader_state state;
    ASSERT_TRUE(state.next(master.current));
    EXPECT_EQ(words_of(state.command), std::vector<std::string>{"a"});
    ASSERT_TRUE(state.next(master.current));
    EXPECT_EQ(state.command.word_count, 0);
    ASSERT_TRUE(state.next(master.current));
    EXPECT_EQ(state.word(2), std::string(256, 'x'));
    ASSERT_TRUE(state.next(master.current));
    EXPECT_EQ(state.word(1), "next");
    // Four lines counted for four lines in the file: the skipped rest of a cut line is not taken
    // for a further line.
    EXPECT_EQ(master.current->line_number, 4);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               " *** ERROR *** No line termination in command line 2",
                               " *** ERROR *** Word longer than 256 characters cut in command line 3 "
                               "Masterfile name: m.kmf"}));
}

TEST(CommandReader, FollowsIncludesAndReturns) {
    k2test::scratch_dir dir;
    dir.write("Model.kmf",
              "begin simulation ;\n"
              "continue_in_file Sub/Blades.kmf ;\n"
              "after ;\n"
              "exit ;\n"
              "never read ;\n");
    // The include above names this file without quotes, so the name reaches the reader in lower
    // case. The test expects the file to be found all the same and its record to carry the name
    // sub/blades.kmf.
    dir.write("Sub/Blades.kmf",
              "p1 ;\n"
              "continue_in_file 'Sub/Tower.kmf' extra words ;\n"
              "p1_again ;\n");
    dir.write("Sub/Tower.kmf",
              "; comment\n"
              "p2 ;\n"
              "exit ;\n"
              "not read ;\n");
    k2test::cwd_guard cwd(dir.path());
    open_master master("Model.kmf");
    numerics::log_capture log;
    block_reader_state state;

    struct step {
        std::string word;
        std::string file;
        int line;
        int depth;
    };
    const std::vector<step> expected = {
        {"begin", "Model.kmf", 1, 0}, {"p1", "sub/blades.kmf", 1, 1},     {"", "Sub/Tower.kmf", 1, 2},
        {"p2", "Sub/Tower.kmf", 2, 2}, {"p1_again", "sub/blades.kmf", 3, 1}, {"after", "Model.kmf", 3, 0},
        {"exit", "Model.kmf", 4, 0},
    };
    for (const auto& s : expected) {
        SCOPED_TRACE(s.word);
        ASSERT_TRUE(state.next(master.current));
        EXPECT_EQ(state.word(1), s.word);
        EXPECT_EQ(master.current->name, s.file);
        EXPECT_EQ(master.current->line_number, s.line);
        EXPECT_EQ(master.current->depth, s.depth);
    }
    // Back in the master no included record may stay attached, or a later read could go on in a
    // finished file.
    EXPECT_EQ(master.current, master.record.get());
    EXPECT_EQ(master.record->included_file, nullptr);
    // A file left by exit logs only the return; one left at its end logs the end of file first,
    // with the number of its last line.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               " Main input file is continued in file :sub/blades.kmf",
                               " Main input file is continued in file :Sub/Tower.kmf",
                               " Main input file is returned to :sub/blades.kmf",
                               " *** INFO *** End of file reached. Line number 3 Masterfile name: sub/blades.kmf",
                               " Main input file is returned to :Model.kmf",
                           }));
}

TEST(CommandReader, RefusesIncludesThatCannotBeRead) {
    struct include_case {
        const char* name;
        std::vector<std::string> files;  // further files: "<name>|<text>"
        std::string message;
    };
    // Each message gives the line and file of the include command, not those of the refused file.
    // In the last case A.KMF becomes a.kmf, which is still open two levels up, so the check has to
    // look through the whole chain of open files and not just at the file being read.
    const std::vector<include_case> cases = {
        {"continue_in_file ;", {}, " *** ERROR *** Error opening file:  (included in line 1 Masterfile name: m.kmf)"},
        {"continue_in_file missing.kmf ;", {},
         " *** ERROR *** Error opening file: missing.kmf (included in line 1 Masterfile name: m.kmf)"},
        {"continue_in_file sub ;", {"sub/x.kmf|x ;\n"},
         " *** ERROR *** Not a regular file (a folder, a device or a FIFO): sub Line number 1 Masterfile name: m.kmf"},
        {"continue_in_file a.kmf ;", {"a.kmf|x ;\ncontinue_in_file gone.kmf ;\n"},
         " *** ERROR *** Error opening file: gone.kmf (included in line 2 Masterfile name: a.kmf)"},
        {"continue_in_file m.kmf ;", {},
         " *** ERROR *** File includes itself and is not read: m.kmf Line number 1 Masterfile name: m.kmf"},
        {"continue_in_file a.kmf ;", {"a.kmf|continue_in_file b.kmf ;\n", "b.kmf|continue_in_file A.KMF ;\n"},
         " *** ERROR *** File includes itself and is not read: a.kmf Line number 1 Masterfile name: b.kmf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        k2test::scratch_dir dir;
        dir.write("m.kmf", std::string(c.name) + "\n");
        // An entry is parted at its first "|": "a.kmf|x ;" writes the text "x ;" to a.kmf.
        for (const auto& f : c.files) dir.write(f.substr(0, f.find('|')), f.substr(f.find('|') + 1));
        k2test::cwd_guard cwd(dir.path());
        open_master master("m.kmf");
        numerics::log_capture log;
        block_reader_state state;
        try {
            // Readable lines may come before the refusal, such as the x of a.kmf, so the loop
            // reads on until the exception. If next returns false instead, the failure below is
            // reported.
            while (state.next(master.current)) {
            }
            ADD_FAILURE() << "not refused";
        } catch (const numerics::model_error& error) {
            // The one error line of the refusal, carried by it: the catcher adds none.
            std::vector<std::string> errors;
            // Includes that were entered also log plain lines, so the error lines are picked out
            // before the comparison.
            for (const auto& line : log.lines()) {
                if (numerics::is_error_line(line)) errors.push_back(line);
            }
            EXPECT_EQ(errors, std::vector<std::string>{c.message});
            EXPECT_EQ(error.logged_error_lines(), 1);
        }
    }
}

// A FIFO that nobody writes would block an open, and a device such as
// /dev/zero gives one line without end: neither is opened, as include nor as
// master file.
TEST(CommandReader, RefusesIncludesThatAreNoRegularFiles) {
    k2test::scratch_dir dir;
    const auto fifo = dir.path() / "pipe.kmf";
    // mkfifo returns 0 on success. The assertion is fatal because without the pipe the cases below
    // would test a missing file.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir.path() / "zero.kmf");
    dir.write("inc.kmf", "a ;\n");
    std::filesystem::create_symlink(dir.path() / "inc.kmf", dir.path() / "link.kmf");
    k2test::cwd_guard cwd(dir.path());
    for (const std::string name : {"pipe.kmf", "zero.kmf"}) {
        SCOPED_TRACE(name);
        dir.write("m.kmf", "begin aero ;\ncontinue_in_file " + name + " ;\n");
        open_master master("m.kmf");
        numerics::log_capture log;
        block_reader_state state;
        ASSERT_TRUE(state.next(master.current));
        // The first call returned the begin line; the second meets the include and throws within
        // the same call.
        EXPECT_THROW(state.next(master.current), numerics::model_error);
        // The notice that the input is continued comes before the refusal, so its presence in a
        // log does not prove that the file was opened.
        EXPECT_EQ(log.lines(), (std::vector<std::string>{
                                   " Main input file is continued in file :" + name,
                                   " *** ERROR *** Not a regular file (a folder, a device or a FIFO): " + name +
                                       " Line number 2 Masterfile name: m.kmf"}));

        // As a master the same name makes open return false instead of throwing, and
        // not_regular_file then gives the cause.
        command_file_type as_master;
        as_master.name = name;
        EXPECT_FALSE(as_master.open());
        EXPECT_TRUE(as_master.not_regular_file());
    }
    // A link to a regular file is the file.
    command_file_type linked;
    linked.name = "link.kmf";
    EXPECT_TRUE(linked.open());
    EXPECT_FALSE(linked.not_regular_file());
}

// A line of the bound's length is read (and cut); one character more ends the
// read with the line's number and file, in an include as in the master file.
TEST(CommandReader, LineLongerThanTheBoundEndsTheRead) {
    const std::size_t bound = multibody::max_line_characters;
    // The messages expected below spell out 1048576, so the test stops here if the bound is
    // changed without them.
    ASSERT_EQ(bound, std::size_t{1} << 20);
    k2test::scratch_dir dir;
    dir.write("m.kmf", "a ;\ncontinue_in_file inc.kmf ;\n");
    // The first line is 3 + (bound - 3) characters and just fits. The third has bound + 1 and is
    // refused, with the short line between them showing that reading goes on normally after a line
    // of full length.
    dir.write("inc.kmf", "b ;" + std::string(bound - 3, ' ') + "\nc ;\n" + std::string(bound + 1, 'x') + "\n");
    k2test::cwd_guard cwd(dir.path());
    open_master master("m.kmf");
    numerics::log_capture log;
    block_reader_state state;
    ASSERT_TRUE(state.next(master.current));
    ASSERT_TRUE(state.next(master.current));
    EXPECT_EQ(state.word(1), "b");
    ASSERT_TRUE(state.next(master.current));
    EXPECT_EQ(state.word(1), "c");
    // Drops the notice of the include, so that the refusal is the one line left to compare.
    log.clear();
    EXPECT_THROW(state.next(master.current), numerics::model_error);
    EXPECT_EQ(log.lines(), std::vector<std::string>{" *** ERROR *** Line longer than 1048576 characters in command "
                                                    "line 3 Masterfile name: inc.kmf"});

    // The same without a line end at all, in the master file.
    dir.write("long.kmf", std::string(3 * bound, ';'));
    open_master single("long.kmf");
    log.clear();
    EXPECT_THROW(state.next(single.current), numerics::model_error);
    EXPECT_EQ(log.lines(), std::vector<std::string>{" *** ERROR *** Line longer than 1048576 characters in command "
                                                    "line 1 Masterfile name: long.kmf"});
}

TEST(CommandReader, BoundedLineReadsLikeGetline) {
    // The three lines cover a carriage return, which is kept, an empty line, which counts as read
    // and not as the end, and a last line without a line end.
    std::istringstream in("ab\r\n\nlast");
    std::string line;
    EXPECT_EQ(multibody::read_bounded_line(in, line, 10), multibody::line_read::read);
    EXPECT_EQ(line, "ab\r");
    EXPECT_EQ(multibody::read_bounded_line(in, line, 10), multibody::line_read::read);
    EXPECT_EQ(line, "");
    // The limit of 2 shortens the text but not the reading: the call runs to the end of "last",
    // which sets eof and, as with std::getline, leaves fail unset. Only the next call, which finds
    // no character, returns end and sets fail.
    EXPECT_EQ(multibody::read_bounded_line(in, line, 2), multibody::line_read::read);
    EXPECT_EQ(line, "la");  // kept: the first two characters
    EXPECT_TRUE(in.eof());
    EXPECT_FALSE(in.fail());
    EXPECT_EQ(multibody::read_bounded_line(in, line, 10), multibody::line_read::end);
    EXPECT_TRUE(in.fail());
}

TEST(CommandReader, LimitsIncludeDepth) {
    k2test::scratch_dir dir;
    dir.write("m.kmf", "continue_in_file f1.kmf ;\n");
    // Each file includes the next one. f40 names f41, which is not written, but the limit is met
    // long before that.
    for (int i = 1; i <= 40; ++i) {
        dir.write(k2test::joined({"f", std::to_string(i), ".kmf"}),
                  k2test::joined({"continue_in_file f", std::to_string(i + 1), ".kmf ;\n"}));
    }
    k2test::cwd_guard cwd(dir.path());
    open_master master("m.kmf");
    numerics::log_capture log;
    block_reader_state state;
    // One call goes through the whole chain, because no file holds a line that could be returned.
    // The master has depth 0 and f32 depth 32, so f33 would be level 33 and is refused.
    EXPECT_THROW(state.next(master.current), numerics::model_error);
    EXPECT_EQ(log.lines().back(),
              " *** ERROR *** More than 32 nested continue_in_file levels, file not read: f33.kmf Line number 1 "
              "Masterfile name: f32.kmf");
}

TEST(CommandReader, EndOfFileInsideABlockEndsIt) {
    k2test::scratch_dir dir;
    dir.write("m.kmf", "begin aero ;\ncontinue_in_file inc.kmf ;\n");
    // The line is still read in full; the missing line end only means that the end of the file is
    // met along with it.
    dir.write("inc.kmf", "nblades 3 ;");  // no line end after the last line
    k2test::cwd_guard cwd(dir.path());
    open_master master("m.kmf");
    numerics::log_capture log;
    block_reader_state state;
    ASSERT_TRUE(state.next(master.current));
    ASSERT_TRUE(state.next(master.current));
    EXPECT_EQ(state.word(2), "3");
    log.clear();
    // Logged beforehand so that the count of error lines checked at the end would be 2 if it took
    // in earlier lines.
    numerics::log("*** ERROR *** A line of an earlier cause");
    // A single call meets the end of inc.kmf, returns to m.kmf, meets its end too and gives false.
    // The end of an include is just information; the end of the master inside a block is the
    // error.
    EXPECT_FALSE(state.next(master.current));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               " *** ERROR *** A line of an earlier cause",
                               " *** INFO *** End of file reached. Line number 1 Masterfile name: inc.kmf",
                               " Main input file is returned to :m.kmf",
                               " *** INFO *** End of file reached. Line number 2 Masterfile name: m.kmf",
                               " *** ERROR *** End of file reached inside a block. Line number 2 Masterfile "
                               "name: m.kmf"}));
    // An enclosing reader that reads on is ended the same way, with no
    // further message: the end of the file was named once.
    log.clear();
    block_reader_state outer;
    EXPECT_FALSE(outer.next(master.current));
    // The word is set to exit, so a caller that looks for the closing word of its block also finds
    // one at the end of the file.
    EXPECT_EQ(outer.word(1), "exit");
    EXPECT_TRUE(log.lines().empty()) << ::testing::PrintToString(log.lines());
    // The refusal thrown when the reading ends carries the one line of the
    // end, not a line before it nor those an enclosing reader logs as it
    // returns.
    numerics::log("*** ERROR *** Not all needed aerodynamic commands present - error");
    // Reading an empty optional is undefined, so the test must stop here if no refusal was stored.
    ASSERT_TRUE(master.current->block_unfinished.has_value());
    EXPECT_EQ(master.current->block_unfinished->logged_error_lines(), 1);
    EXPECT_STREQ(master.current->block_unfinished->what(), "End of file reached inside a block: m.kmf");
}

TEST(CommandReader, ResetFlagRestartsLineCount) {
    k2test::scratch_dir dir;
    dir.write("m.kmf", "a ;\nb ;\n");
    k2test::cwd_guard cwd(dir.path());
    open_master master("m.kmf");
    // A count left from earlier reading. With the flag at -1 the call counts from the start again,
    // so the first line read is 1 and not 18, and the flag comes back as 0.
    master.current->line_number = 17;
    std::string line;
    int reset = -1;
    multibody::read_command_line(master.current, line, reset);
    EXPECT_EQ(reset, 0);
    EXPECT_EQ(master.current->line_number, 1);
    // The raw line still has its ";", as splitting is a later step.
    EXPECT_EQ(line, "a ;");
}

TEST(CommandReader, ReadsParameters) {
    struct parameter_case {
        const char* text;
        int count;
        std::vector<double> values;  // the array after the call (it starts as 9, 9, 9)
        int status;
        std::vector<std::string> log;
    };
    // The exponent letter d is accepted, so 1d3 is 1000, and a number ends at a comma, so "1.5,2"
    // gives 1.5. Too few words leave the array untouched, but a bad word stops the reading
    // halfway: "1 abc 3" has already stored 1. The error quotes only the first two words of the
    // command.
    const std::vector<parameter_case> cases = {
        {"x 1d3 -2.5E-1 .5", 3, {1000.0, -0.25, 0.5}, 0, {}},
        {"x 1.5,2", 1, {1.5, 9, 9}, 0, {}},
        {"x 7", 1, {7.0, 9, 9}, 0, {}},
        {"convergence_limits 1 2",
         3,
         {9, 9, 9},
         -1,
         {" *** ERROR *** Not correct number of parameters in command line",
          " *** ERROR *** Error reading parameters in command line: convergence_limits 1"}},
        {"x 1 abc 3", 3, {1.0, 9, 9}, -1, {" *** ERROR *** Error reading parameters in command line: x 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        numerics::log_capture log;
        std::vector<double> values = {9, 9, 9};
        // Starts at a value that the call never returns, which proves that success writes 0 and
        // does not just leave the status alone.
        int status = 5;
        multibody::read_command_parameters(split(c.text), 2, c.count, values.data(), status);
        EXPECT_EQ(values, c.values);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(log.lines(), c.log);
    }
}

TEST(CommandReader, SplitsDataLinesSilently) {
    numerics::log_capture log;
    // Here ";" is an ordinary character, so the line starts with the three words "a;b", "c," and
    // "d". Then v0 is word 4 and v21 is word 25, the last one kept.
    std::string text = "  a;b c, d\t";
    for (int i = 0; i < 30; ++i) text += " v" + std::to_string(i);
    const auto command = split(text);
    EXPECT_EQ(command.word_count, 25);
    EXPECT_EQ(command.word(1), "a;b");
    EXPECT_EQ(command.word(3), "d");
    EXPECT_EQ(command.word(25), "v21");
    // Word numbers run from 1; a number outside the kept words gives an empty string, so callers
    // may ask for an optional word without checking the count.
    EXPECT_EQ(command.word(26), "");
    EXPECT_EQ(command.word(0), "");
    EXPECT_EQ(split("   ").word_count, 0);
    EXPECT_TRUE(log.lines().empty());
}

TEST(CommandReader, ReadsDescriptionText) {
    struct description_case {
        const char* text;
        std::size_t length;
        std::string expected;
    };
    // The text starts after a word that is "#" alone, which "#nodesc" is not. Each word is added
    // with a blank in front, but a further "#" without one: " Tower", " base", "#", " moment". The
    // length then cuts the result, blanks included, so 6 leaves " Tower".
    const std::vector<description_case> cases = {
        {"mbdy momentvec tower 1 # Tower base # moment", 80, " Tower base# moment"},
        {"mbdy momentvec tower 1 # Tower base", 6, " Tower"},
        {"mbdy momentvec tower 1 #nodesc here", 80, ""},
        {"mbdy momentvec tower 1 #", 80, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Old text must not survive: a line without a description leaves an empty string.
        std::string text = "old";
        multibody::read_description_text(split(c.text), text, c.length);
        EXPECT_EQ(text, c.expected);
    }
}

TEST(CommandReader, ReadsOnlyOption) {
    const std::string error = " *** ERROR *** Error reading \"only\" parameter in command line: mbdy forcevec";
    struct only_case {
        const char* text;
        int flags;
        std::vector<int> expected;
        int status;
        bool logged;
    };
    // The number counts from 1: "only 2" sets flag 2 to 0 and the others to -1. Without the
    // option, or after an error, the flags stay as they were. 2.0 and 2e0 pass as whole numbers,
    // 1.2 does not. 4294967298 is 2^32 + 2 and would turn into a valid 2 if it were cut to 32 bits
    // before the range check.
    const std::vector<only_case> cases = {
        {"mbdy forcevec tower 1 only 2", 3, {-1, 0, -1}, 7, false},
        {"mbdy forcevec tower 1", 3, {5, 5, 5}, 7, false},
        {"mbdy forcevec tower 1 only 0", 3, {5, 5, 5}, -1, true},
        {"mbdy forcevec tower 1 only x", 3, {5, 5, 5}, -1, true},
        {"mbdy forcevec tower 1 only", 3, {5, 5, 5}, -1, true},
        {"mbdy forcevec tower 1 only 7", 6, {5, 5, 5, 5, 5, 5}, -1, true},
        {"mbdy forcevec tower 1 only 2.0", 3, {-1, 0, -1}, 7, false},
        {"mbdy forcevec tower 1 only 2e0", 3, {-1, 0, -1}, 7, false},
        {"mbdy forcevec tower 1 only 1.2", 3, {5, 5, 5}, -1, true},
        {"mbdy forcevec tower 1 only 4294967298", 3, {5, 5, 5}, -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        numerics::log_capture log;
        std::vector<int> flags(static_cast<std::size_t>(c.flags), 5);
        // Unlike read_command_parameters, this call writes the status only on failure, so the 7
        // must survive a success and callers have to set it beforehand.
        int status = 7;
        multibody::read_only_option(split(c.text), flags, status);
        EXPECT_EQ(flags, c.expected);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(log.lines(), c.logged ? std::vector<std::string>{error} : std::vector<std::string>{});
    }
}

TEST(CommandReader, ChecksOnOffWords) {
    command_file_type file;
    file.line_number = 12;
    numerics::log_capture log;
    EXPECT_EQ(multibody::check_on_off_word("on", &file), "on");
    // A longer word that begins with off is taken as off, so the result and not the input is what
    // to compare.
    EXPECT_EQ(multibody::check_on_off_word("offset", &file), "off");
    EXPECT_TRUE(log.lines().empty());
    // A word that is neither is logged and handed back unchanged, so a caller can still receive
    // something other than on or off.
    EXPECT_EQ(multibody::check_on_off_word("yes", &file), "yes");
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{" *** ERROR *** Error in regarding on/off parameter in line 12"});
}

TEST(CommandReader, LogsCommandLineError) {
    // The record is never opened: the message is made from its name and line number alone.
    command_file_type file;
    file.name = "sub/inc.kmf";
    file.line_number = 42;
    numerics::log_capture log;
    multibody::log_command_line_error(&file);
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{" *** ERROR *** Error in command line 42 Masterfile name: sub/inc.kmf"});
}

// An unknown command's line names the word of the line last read from the
// file that holds it, also after an include returned to that file.
TEST(CommandReader, UnknownCommandLineNamesTheWord) {
    k2test::scratch_dir dir;
    dir.write("m.kmf", "begin aero ;\ncontinue_in_file inc.kmf ;\nNBlads 3 ;\n");
    dir.write("inc.kmf", "hub_vek shaft -3 ;\n");
    k2test::cwd_guard cwd(dir.path());
    open_master master("m.kmf");
    block_reader_state state;
    ASSERT_TRUE(state.next(master.current));
    // The capture starts after the first line, so index 0 is the notice of the include, 1 the
    // first unknown command, 2 and 3 the end of inc.kmf and the return, and 4 the second unknown
    // command.
    numerics::log_capture log;
    ASSERT_TRUE(state.next(master.current));
    multibody::log_unknown_command(master.current);
    ASSERT_TRUE(state.next(master.current));
    multibody::log_unknown_command(master.current);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], " *** ERROR *** Error in command line 1 Masterfile name: inc.kmf - unknown command: hub_vek");
    // The word appears as the reader stores it, in lower case, not as NBlads in the file.
    EXPECT_EQ(lines[4], " *** ERROR *** Error in command line 3 Masterfile name: m.kmf - unknown command: nblads");
}

}  // namespace
