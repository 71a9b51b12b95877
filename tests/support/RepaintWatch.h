#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

// The screen area the X server was asked to repaint, from its damage reports
// on the root window: what the engine and the toolkit actually drew, which a
// page's CPU figure only hints at (a page that repaints itself whole for one
// new digit shows here as hundreds of thousands of pixels a second). Watches
// on a connection and a thread of its own from construction; reads nothing
// when the display has no damage extension (available() says so).
class RepaintWatch final
{
public:
    RepaintWatch()
    {
        display = XOpenDisplay (nullptr);
        int error = 0;
        if (display == nullptr || ! XDamageQueryExtension (display, &eventBase, &error))
            return;

        damage = XDamageCreate (display, DefaultRootWindow (display), XDamageReportRawRectangles);
        XFlush (display);
        startedAt = std::chrono::steady_clock::now();
        reader = std::thread ([this] { read(); });
    }

    ~RepaintWatch()
    {
        stop = true;
        if (reader.joinable())
            reader.join();
        if (display != nullptr)
        {
            if (damage != 0)
                XDamageDestroy (display, damage);
            XCloseDisplay (display);
        }
    }

    RepaintWatch (const RepaintWatch&) = delete;
    RepaintWatch& operator= (const RepaintWatch&) = delete;

    bool available() const noexcept { return damage != 0; }

    // Pixels repainted per second since construction; 0 without the extension.
    double pixelsPerSecond() const
    {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - startedAt;
        return damage == 0 || elapsed.count() <= 0.0 ? 0.0 : (double) pixels.load() / elapsed.count();
    }

    // The largest single area the server was asked to repaint, in pixels.
    long long largestPixels() const noexcept { return largest.load(); }

private:
    void read()
    {
        while (! stop)
        {
            while (XPending (display) > 0)
            {
                XEvent event;
                XNextEvent (display, &event);
                if (event.type != eventBase + XDamageNotify)
                    continue;
                const auto& notify = reinterpret_cast<const XDamageNotifyEvent&> (event);
                // The first report covers the whole screen as it was when watching began.
                const auto area = (long long) notify.area.width * notify.area.height;
                if (! first)
                {
                    pixels += area;
                    largest = std::max (largest.load(), area);
                }
                first = false;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    }

    Display* display = nullptr;
    Damage damage = 0;
    int eventBase = 0;
    bool first = true;
    std::chrono::steady_clock::time_point startedAt;
    std::atomic<long long> pixels { 0 }, largest { 0 };
    std::atomic<bool> stop { false };
    std::thread reader;
};
