#include "host/command_line.h"

namespace host {
namespace {

// What a value option's value is called in its error line.
std::string_view ValueWord(std::uint32_t flag) {
    return flag == kOptionName ? "NAME" : flag == kOptionSuffix ? "SUFFIX" : flag == kOptionThreads ? "N" : "FILE";
}

// The bytes of the UTF-8 character at `at`, so that an unknown letter such
// as "é" is named whole in its error line.
std::size_t CharacterLength(std::string_view text, std::size_t at) {
    std::size_t end = at + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    return end - at;
}

// The option a long spelling names: the one spelled so, else the only one
// it begins (with more than the two dashes). `ambiguous` gets the options
// it could be, where they are several.
const OptionSpelling* FindLong(std::span<const OptionSpelling> known, std::string_view spelling,
                               std::string& ambiguous) {
    for (const OptionSpelling& option : known)
        if (!option.spelling.empty() && option.spelling == spelling) return &option;
    if (spelling.size() < 3) return nullptr;
    const OptionSpelling* found = nullptr;
    for (const OptionSpelling& option : known) {
        if (!option.spelling.starts_with(spelling)) continue;
        if (found && found->flag != option.flag) {
            if (ambiguous.empty()) ambiguous = std::string(found->spelling);
            ambiguous += ", " + std::string(option.spelling);
        }
        found = &option;
    }
    return ambiguous.empty() ? found : nullptr;
}

const OptionSpelling* FindLetter(std::span<const OptionSpelling> known, char letter) {
    for (const OptionSpelling& option : known)
        if (option.letter != '\0' && option.letter == letter) return &option;
    return nullptr;
}

// One reading of argv; the first error ends it.
class Reader {
public:
    Reader(std::string_view program, int argc, const char* const* argv, std::span<const OptionSpelling> known)
        : program_(program), argc_(argc), argv_(argv), known_(known) {}

    CommandLine Read() {
        bool optionsEnded = false;
        for (next_ = 1; next_ < argc_ && line_.error.empty();) {
            const std::string_view arg = argv_[next_++];
            if (optionsEnded || arg.size() < 2 || arg.front() != '-') {
                line_.arguments.emplace_back(arg);
            } else if (arg == "--") {
                optionsEnded = true;
            } else if (arg[1] == '-') {
                ReadLong(arg);
            } else {
                ReadBundle(arg);
            }
        }
        return std::move(line_);
    }

private:
    // "--stdout", "--output FILE", "--output=FILE".
    void ReadLong(std::string_view arg) {
        const auto equals = arg.find('=');
        const std::string_view typed = arg.substr(0, equals);
        std::string ambiguous;
        const OptionSpelling* option = FindLong(known_, typed, ambiguous);
        if (!ambiguous.empty()) return Fail(std::string(typed) + " could be " + ambiguous + "; give more of it");
        if (!option) return Unknown(typed, arg);
        const std::string_view spelling = option->spelling;
        if (!TakesValue(option->flag)) {
            if (equals != std::string_view::npos)
                Fail(std::string(spelling) + " takes no value (" + std::string(arg) + ")");
            else
                line_.flags |= option->flag;
            return;
        }
        if (equals != std::string_view::npos) return Take(*option, spelling, arg.substr(equals + 1));
        if (next_ >= argc_) return Missing(*option, spelling);
        Take(*option, spelling, argv_[next_++]);
    }

    // "-c", "-dc", "-qo FILE", "-oFILE": letters until one takes a value,
    // which is the rest of the bundle or else the next argument.
    void ReadBundle(std::string_view arg) {
        for (std::size_t i = 1; i < arg.size(); ++i) {
            const OptionSpelling* option = FindLetter(known_, arg[i]);
            std::string spelling(1, '-');
            if (!option) return Unknown(spelling.append(arg.substr(i, CharacterLength(arg, i))), arg);
            spelling.push_back(arg[i]);
            if (!TakesValue(option->flag)) {
                line_.flags |= option->flag;
                continue;
            }
            if (i + 1 < arg.size()) return Take(*option, spelling, arg.substr(i + 1));
            if (next_ >= argc_) return Missing(*option, spelling);
            return Take(*option, spelling, argv_[next_++]);
        }
    }

    void Take(const OptionSpelling& option, std::string_view spelling, std::string_view value) {
        std::optional<std::string>& slot = option.flag == kOptionName      ? line_.name
                                           : option.flag == kOptionSuffix  ? line_.suffix
                                           : option.flag == kOptionThreads ? line_.threads
                                                                           : line_.output;
        if (slot) return Fail(std::string(spelling) + " is given twice; give it once");
        // An empty stored name is the blank one; an empty output names nothing.
        if (value.empty() && option.flag != kOptionName) return Missing(option, spelling);
        slot.emplace(value);
        line_.flags |= option.flag;
    }

    void Missing(const OptionSpelling& option, std::string_view spelling) {
        const std::string separator = spelling.starts_with("--") ? "=" : " ";
        Fail(std::string(spelling) + " needs a value, as in " + std::string(spelling) + separator +
             std::string(ValueWord(option.flag)));
    }

    // `spelling` is the option as read, `arg` the whole argument it came in.
    void Unknown(std::string_view spelling, std::string_view arg) {
        const std::string p(program_);
        std::string line = "unknown option " + std::string(spelling);
        if (spelling != arg) line += " in " + std::string(arg);
        line += "; " + p + " --help lists the options (a file of that name: " + p + " -- " + std::string(arg) + " or " +
                p + " ./" + std::string(arg) + ")";
        Fail(line);
    }

    void Fail(const std::string& why) { line_.error = std::string(program_) + ": " + why; }

    std::string_view program_;
    int argc_;
    const char* const* argv_;
    std::span<const OptionSpelling> known_;
    int next_ = 1;
    CommandLine line_;
};

}  // namespace

CommandLine ParseCommandLine(std::string_view program, int argc, const char* const* argv,
                             std::span<const OptionSpelling> known) {
    return Reader(program, argc, argv, known).Read();
}

bool ArgumentHoldsControlCharacter(std::string_view argument) {
    for (std::size_t i = 0; i < argument.size(); ++i) {
        const auto c = static_cast<unsigned char>(argument[i]);
        if (c < 0x20 || c == 0x7F) return true;
        // U+0080..U+009F are C2 80..C2 9F in UTF-8; 0x9B among them starts a
        // terminal control sequence as the escape byte does.
        if (c == 0xC2 && i + 1 < argument.size()) {
            const auto d = static_cast<unsigned char>(argument[i + 1]);
            if (d >= 0x80 && d <= 0x9F) return true;
        }
    }
    return false;
}

}  // namespace host
