#pragma once
// Where one file's run says what it has to say. A run alone speaks to the
// console as it goes (its progress line stays open while it works); runs
// that work side by side keep their lines, and the owner plays them back in
// the order of the arguments, so that a run of many files prints exactly
// what each file's own run would have printed, file after file.

#include <string>
#include <string_view>
#include <vector>

namespace host {

class RunLines {
public:
    virtual ~RunLines() = default;
    virtual void Print(std::string_view cp437) = 0;      // without a line end
    virtual void PrintLine(std::string_view cp437) = 0;  // with a line end
    virtual void PrintErrorLine(std::string_view cp437) = 0;
    // Ends a line printed without a line end, if one is open.
    virtual void EndOpenLine() = 0;
    // Whether this run's lines reach a person as they are printed, so that
    // a progress figure can be shown after the open line.
    virtual bool Live() const = 0;
};

// Straight to the console; `quiet` drops the progress and closing lines
// (standard output) and keeps the errors.
class ConsoleLines final : public RunLines {
public:
    explicit ConsoleLines(bool quiet = false) : quiet_(quiet) {}
    void Print(std::string_view cp437) override;
    void PrintLine(std::string_view cp437) override;
    void PrintErrorLine(std::string_view cp437) override;
    void EndOpenLine() override;
    bool Live() const override { return !quiet_; }

private:
    bool quiet_;
};

// Kept for later, in order, with the stream each line is for.
class KeptLines final : public RunLines {
public:
    explicit KeptLines(bool quiet = false) : quiet_(quiet) {}
    void Print(std::string_view cp437) override;
    void PrintLine(std::string_view cp437) override;
    void PrintErrorLine(std::string_view cp437) override;
    void EndOpenLine() override;
    bool Live() const override { return false; }

    // Prints what was kept to the console, as ConsoleLines would have, and
    // forgets it.
    void PlayBack();

private:
    enum class Kind { Piece, Line, Error };
    struct Kept {
        Kind kind;
        std::string text;
    };
    bool quiet_;
    bool open_ = false;
    std::vector<Kept> kept_;
};

}  // namespace host
