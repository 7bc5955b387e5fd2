// Times the Win32 toolkit backend on a form the size of the configuration dialog: nine pages
// and about 150 controls. Prints, in milliseconds, the time to show the form on its first page
// (its windows created and painted), the time to show each other page the first time it is
// picked, and the time to flip a radio group whose handler shows and hides ten controls (the
// change pushed to the windows and the resulting messages handled). Each figure
// is given as wall time and as the CPU time of the program's thread (user and kernel): on a
// busy machine the wall time wanders, the thread's own work much less; the X server's and the
// Wine server's share of the work is in the wall time only.
// Usage: ui_bench.exe [shows] [flips]   (defaults 5 and 200)
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "ui/form.h"
#include "ui/system_toolkit.h"

namespace {

using namespace vexa::ui;
using Clock = std::chrono::steady_clock;

constexpr int kPages = 9;
constexpr int kSwitched = 10;
constexpr int kFlipBatch = 20;

// CPU time of the calling thread, in milliseconds.
double thread_cpu_ms() {
    FILETIME created{}, exited{}, kernel{}, user{};
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    const auto ticks = [](FILETIME f) { return (static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 10'000.0;
}

// Wall and thread CPU time of one run of `work`.
struct Sample {
    double wall;
    double cpu;
};

template <class F>
Sample measure(F&& work) {
    const double cpu = thread_cpu_ms();
    const auto start = Clock::now();
    work();
    return {std::chrono::duration<double, std::milli>(Clock::now() - start).count(), thread_cpu_ms() - cpu};
}

// One page: a group box framing a mix of the kinds the configuration dialog uses.
void fill_page(Form& form, TabSheet& page, int p) {
    const std::string tag = std::to_string(p);
    auto& group = form.add<GroupBox>("Groupe" + tag, {8, 8, 560, 300}, &page);
    group.set_text("Réglages " + tag);
    for (int row = 0; row < 3; ++row) {
        const std::string id = tag + "_" + std::to_string(row);
        const int y = 24 + row * 28;
        form.add<Label>("Label" + id, {12, y + 3, 110, 16}, &group).set_text("Vitesse " + id);
        auto& edit = form.add<Edit>("Edit" + id, {128, y, 80, 21}, &group);
        edit.set_text("100.000");
        edit.set_hint("Valeur " + id);
        auto& spin = form.add<SpinEdit>("Spin" + id, {216, y, 70, 21}, &group);
        spin.set_max(1000);
        spin.set_value(row * 10);
        form.add<CheckBox>("Check" + id, {296, y, 120, 20}, &group).set_text("Actif " + id);
    }
    auto& combo = form.add<ComboBox>("Combo" + tag, {12, 140, 150, 21}, &group);
    combo.set_style(ComboBox::Style::DropDownList);
    combo.set_items({"COM 1", "COM 2", "COM 3", "COM 4"});
    combo.set_item_index(0);
}

struct BenchForm {
    explicit BenchForm(Toolkit& tk) : form(tk, "Form_Bench", "Banc d'essai de la boîte à outils", {600, 440}) {
        form.set_show_hints(true);
        auto& pages = form.add<PageControl>("Pages", {8, 8, 584, 380});
        for (int p = 0; p < kPages; ++p) {
            auto& page = form.add<TabSheet>("Page" + std::to_string(p), {}, &pages);
            page.set_text("Page " + std::to_string(p + 1));
            fill_page(form, page, p);
        }
        // The switch on the first page: its handler shows and hides ten controls.
        auto& first = form.control<GroupBox>("Groupe0");
        radio = &form.add<RadioGroup>("Choix", {12, 170, 200, 60}, &first);
        radio->set_text("Mode");
        radio->set_items({"Simple", "Complet"});
        radio->set_item_index(0);
        for (int i = 0; i < kSwitched; ++i) {
            auto& label = form.add<Label>("Option" + std::to_string(i), {220 + (i / 5) * 160, 170 + (i % 5) * 22, 150, 16}, &first);
            label.set_text("Option avancée " + std::to_string(i));
            label.set_visible(false);
            switched.push_back(&label);
        }
        radio->on_click = [this] {
            const bool full = radio->item_index() == 1;
            for (Label* l : switched) l->set_visible(full);
        };
        auto& ok = form.add<Button>("OK", {430, 400, 75, 25});
        ok.set_text("OK");
        ok.set_default(true);
        auto& cancel = form.add<Button>("Annuler", {515, 400, 75, 25});
        cancel.set_text("Annuler");
        cancel.set_cancel(true);
    }

    Form form;
    RadioGroup* radio = nullptr;
    std::vector<Label*> switched;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void print(const char* what, const std::vector<Sample>& samples) {
    std::vector<double> wall;
    std::vector<double> cpu;
    for (const Sample& s : samples) {
        wall.push_back(s.wall);
        cpu.push_back(s.cpu);
    }
    std::printf("%s over %zu: wall median %.2f ms, min %.2f ms, max %.2f ms; thread CPU median %.2f ms, min %.2f ms\n", what,
                samples.size(), median(wall), *std::min_element(wall.begin(), wall.end()), *std::max_element(wall.begin(), wall.end()),
                median(cpu), *std::min_element(cpu.begin(), cpu.end()));
}

int run(int shows, int flips) {
    vexa::platform::FakeClock unused_clock;  // Windows times its own timers
    const auto toolkit = make_system_toolkit(unused_clock);
    std::vector<Sample> shows_taken;
    std::vector<Sample> flips_taken;
    std::vector<Sample> pages_taken;
    size_t controls = 0;
    for (int s = 0; s < shows; ++s) {
        BenchForm bench(*toolkit);
        controls = bench.form.controls().size();
        shows_taken.push_back(measure([&] {
            bench.form.show();
            toolkit->process_pending();
        }));
        if (s + 1 < shows) continue;
        // Every other page picked once, then the first again.
        auto& pages = bench.form.control<PageControl>("Pages");
        for (int p = 1; p < kPages; ++p) {
            pages_taken.push_back(measure([&] {
                pages.set_active_index(p);
                toolkit->process_pending();
            }));
        }
        pages.set_active_index(0);
        toolkit->process_pending();
        // In batches: the thread's CPU clock ticks too coarsely for one flip.
        for (int b = 0; b < flips / kFlipBatch; ++b) {
            const Sample batch = measure([&] {
                for (int f = 0; f < kFlipBatch; ++f) {
                    bench.radio->set_item_index(1 - bench.radio->item_index());
                    toolkit->process_pending();
                }
            });
            flips_taken.push_back({batch.wall / kFlipBatch, batch.cpu / kFlipBatch});
        }
        bench.form.hide();
    }
    std::printf("form: %zu controls on %d pages; the radio group switches %d controls\n", controls, kPages, kSwitched);
    print("show form", shows_taken);
    print("first show of each other page", pages_taken);
    print("flip radio group (per flip, batches of 20)", flips_taken);
    std::fflush(stdout);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    try {
        const int shows = argc > 1 ? std::max(1, static_cast<int>(std::wcstol(argv[1], nullptr, 10))) : 5;
        const int flips = argc > 2 ? std::max(kFlipBatch, static_cast<int>(std::wcstol(argv[2], nullptr, 10))) : 200;
        return run(shows, flips);
    } catch (const std::exception& e) {
        std::printf("error: %s\n", e.what());
        return 1;
    }
}
