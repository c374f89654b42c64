// The graphics screen as a real window: under a virtual X display, a
// screenshot of the window must show the frame's pixels in the VGA palette.

#include <gtest/gtest.h>

#ifdef VLUMO_WINDOW_TEST

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "encoder/about_screen.h"
#include "host/screen/frame.h"
#include "host/screen/palette.h"
#include "tests/side_screens/pseudo_terminal.h"
#include "tests/support/run_program.h"

using namespace std::chrono_literals;

namespace {

std::string FindXvfb() {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        const std::string path = std::string(dir) + "/Xvfb";
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return "";
}

// An Xvfb server of the test's own; it reports the display number it took.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const std::string& xvfb) {
        int report[2];
        if (pipe(report) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(report[1], 3);
            const int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execl(xvfb.c_str(), "Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(report[1]);
        std::string number;
        pollfd p{report[0], POLLIN, 0};
        char c = 0;
        while (poll(&p, 1, 10000) > 0 && read(report[0], &c, 1) == 1 && c != '\n') number += c;
        close(report[0]);
        if (!number.empty()) name_ = ":" + number;
    }
    ~VirtualDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// vlumo + on that display. Its standard input is a pipe held open and never
// written, so keys come from the window alone and the input never ends.
class AboutRun {
public:
    AboutRun(const std::string& display, const std::string& dir) {
        int in[2];
        if (pipe(in) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            close(in[0]);
            close(in[1]);
            const int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 1);
            if (chdir(dir.c_str()) != 0) _exit(127);
            setenv("DISPLAY", display.c_str(), 1);
            // In a sanitizer build, the display libraries leave allocations of
            // their own at exit (the program frees all it holds); they are no
            // finding of this test.
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            const std::string program = testing_support::VlumoPath();
            execl(program.c_str(), program.c_str(), "+", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        input_ = in[1];
    }
    ~AboutRun() {
        if (input_ >= 0) close(input_);
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // The exit status, or -1 when it did not end in time.
    int WaitForEnd(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                ended_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    bool ended_ = false;
};

Window FindWindow(Display* display, Window under, const char* title) {
    char* name = nullptr;
    if (XFetchName(display, under, &name) && name) {
        const bool match = std::string(name) == title;
        XFree(name);
        if (match) return under;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, under, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i) found = FindWindow(display, children[i], title);
        if (children) XFree(children);
    }
    return found;
}

struct Comparison {
    bool captured = false;
    int scale = 0;
    long wrong = 0;  // window pixels that differ from the frame's colour
};

// Screenshot of the window, compared with the frame at the window's scale.
Comparison CompareWindow(Display* display, Window window, const host::screen::Frame& frame) {
    Comparison result;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return result;
    if (attributes.width % 640 != 0 || attributes.height != attributes.width / 640 * 480) return result;
    result.scale = attributes.width / 640;
    XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return result;
    result.captured = true;
    for (int y = 0; y < attributes.height; ++y) {
        for (int x = 0; x < attributes.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            const host::screen::Rgb& want =
                host::screen::kVgaPalette[frame.ReadPixel(x / result.scale, y / result.scale)];
            const auto r = (pixel & image->red_mask) >> 16, g = (pixel & image->green_mask) >> 8,
                       b = pixel & image->blue_mask;
            if (r != want.r || g != want.g || b != want.b) ++result.wrong;
        }
    }
    XDestroyImage(image);
    return result;
}

// A key typed into the window, as the X server would deliver it.
void TypeKey(Display* display, Window window, const char* keysym, bool shift) {
    XKeyEvent key{};
    key.display = display;
    key.window = window;
    key.root = DefaultRootWindow(display);
    key.time = CurrentTime;
    key.same_screen = True;
    key.keycode = XKeysymToKeycode(display, XStringToKeysym(keysym));
    key.state = shift ? ShiftMask : 0;
    key.type = KeyPress;
    XSendEvent(display, window, True, KeyPressMask, reinterpret_cast<XEvent*>(&key));
    key.type = KeyRelease;
    XSendEvent(display, window, True, KeyReleaseMask, reinterpret_cast<XEvent*>(&key));
    XFlush(display);
}

// Waits until the window shows one of the frames; gives its index, or -1.
int WaitForOneOf(Display* display, const std::vector<host::screen::Frame>& frames, Comparison& last) {
    const auto end = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < end) {
        if (const Window window = FindWindow(display, DefaultRootWindow(display), "vlumo")) {
            for (std::size_t i = 0; i < frames.size(); ++i) {
                last = CompareWindow(display, window, frames[i]);
                if (last.captured && last.wrong == 0) return static_cast<int>(i);
            }
        }
        std::this_thread::sleep_for(50ms);
    }
    return -1;
}

class WindowScreen : public testing::Test {
protected:
    void SetUp() override {
        const std::string xvfb = FindXvfb();
        if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps installs it)";
        server_ = std::make_unique<VirtualDisplay>(xvfb);
        ASSERT_FALSE(server_->name().empty()) << "Xvfb did not start";
        display_ = XOpenDisplay(server_->name().c_str());
        ASSERT_NE(display_, nullptr);
        // The program's window may go between two requests about it (the
        // lookup by title, a key sent as the run ends); Xlib's default
        // handler would end the test process there.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        vlz::WriteAboutText(about_);
    }
    void StartRun() { run_ = std::make_unique<AboutRun>(server_->name(), dir_.path().string()); }
    void TearDown() override {
        run_.reset();
        if (display_) XCloseDisplay(display_);
    }
    Window TheWindow() { return FindWindow(display_, DefaultRootWindow(display_), "vlumo"); }

    testing_support::ScratchDir dir_;
    std::unique_ptr<VirtualDisplay> server_;
    Display* display_ = nullptr;
    std::unique_ptr<AboutRun> run_;
    host::screen::Frame about_;
};

}  // namespace

TEST_F(WindowScreen, ScreenshotOfTheAboutScreenIsTheFrameAndAWindowKeyEndsIt) {
    StartRun();
    Comparison last;
    EXPECT_EQ(WaitForOneOf(display_, {about_}, last), 0)
        << "captured " << last.captured << ", scale " << last.scale << ", " << last.wrong << " pixels differ";
    EXPECT_GE(last.scale, 1);

    // "R" typed into the window skips the melt and ends the screen; the
    // window goes with it.
    TypeKey(display_, TheWindow(), "R", true);
    EXPECT_EQ(run_->WaitForEnd(3s), 0);
    XSync(display_, False);
    EXPECT_EQ(TheWindow(), 0u);
}

TEST_F(WindowScreen, LowerRTypedIntoTheWindowMeltsTheShownFrame) {
    std::vector<host::screen::Frame> passes;
    host::screen::Frame melting = about_;
    vlz::MeltScreen(melting, [&] { passes.push_back(melting); });

    StartRun();
    Comparison last;
    ASSERT_EQ(WaitForOneOf(display_, {about_}, last), 0);
    TypeKey(display_, TheWindow(), "r", false);
    // The window shows the frame after one of the passes...
    EXPECT_GE(WaitForOneOf(display_, passes, last), 0) << last.wrong << " pixels differ";
    // ...and keys typed meanwhile only shorten the pauses until all ten are done.
    int status = -1;
    for (int i = 0; i < 100 && status < 0; ++i) {
        if (const Window window = TheWindow()) TypeKey(display_, window, "Escape", false);
        status = run_->WaitForEnd(100ms);
    }
    EXPECT_EQ(status, 0);
}

// Started from a terminal, the window takes the keys; what is typed at the
// terminal meanwhile is neither echoed there nor left for the shell.
TEST_F(WindowScreen, KeysTypedAtTheTerminalAreNotEchoedAndNotLeftForTheShell) {
    testing_support::PseudoTerminalRun::Options options;
    options.inputFromTerminal = true;
    options.environment = {"DISPLAY=" + server_->name(), "ASAN_OPTIONS=detect_leaks=0"};
    testing_support::PseudoTerminalRun run(testing_support::VlumoPath(), {"+"}, dir_.path(), options);

    Comparison last;
    ASSERT_EQ(WaitForOneOf(display_, {about_}, last), 0);
    run.Type("xyz");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(run.Output().find("xyz"), std::string::npos) << run.Output();

    TypeKey(display_, TheWindow(), "R", true);
    EXPECT_EQ(run.WaitForEnd(3s), 0) << run.Output();
    EXPECT_EQ(run.UnreadInput(), 0);
    EXPECT_EQ(run.Output().find("xyz"), std::string::npos) << run.Output();
    // The terminal echoes again afterwards.
    run.Type("abc");
    std::this_thread::sleep_for(100ms);
    EXPECT_NE(run.Output().find("abc"), std::string::npos) << run.Output();
}

#else

TEST(WindowScreen, ScreenshotOfTheAboutScreenIsTheFrameAndAWindowKeyEndsIt) {
    GTEST_SKIP() << "the build has no window presenter (SDL2) or no Xlib to take the screenshot";
}

#endif
