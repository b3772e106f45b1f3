// Sorting and filtering the list view's order (a header click, "Nur Abweichungen zeigen") on a
// stored list of 1,000,000 entries, against loading the same list as start-up does. The list
// itself is not touched; each click maps the view's rows anew. Target: each click costs no
// more than loading the list (<= 1.0x).
//
//   vieworder_bench [entries]      (default 1000000)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchDir.h"
#include "WindowBenchList.h"
#include "core/CheckList.h"
#include "window/ViewOrder.h"

namespace {

using kelvaro::bench::Clock;
using kelvaro::bench::Seconds;

struct TClicks {
    const char* What;
    int Column;     // clicked once, or twice for descending
    bool Twice;
    bool Filter;
};

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000000;
    const kelvaro::bench::TBenchDir folder("vieworder");
    const std::string dir = folder.Text();
    kelvaro::bench::WriteListFile(dir + kelvaro::kListFileName, count);

    kelvaro::bench::TQuietHost host(true);
    kelvaro::TCheckList list(host, dir + kelvaro::kListFileName);
    list.FFileList.SetSorted(true);
    list.ClearList();
    (void)list.LoadList();

    double reference = 1e30;
    for (int r = 0; r < 3; ++r) reference = std::min(reference, kelvaro::bench::LoadWithoutWindow(dir, count));
    std::printf("entries:                       %d\n", count);
    std::printf("load list without a window:    %.3f s (best of 3)\n", reference);

    const TClicks cases[] = {
        {"name, descending", 0, true, false}, {"status", 1, false, false}, {"size, descending", 2, true, false},
        {"filter only", -1, false, true},     {"filter and status", 1, false, true},
    };
    bool over = false;
    for (const auto& c : cases) {
        double best = 1e30;
        int shown = 0;
        for (int r = 0; r < 3; ++r) {
            kelvaro::window::TViewOrder order;
            const auto t0 = Clock::now();
            if (c.Column >= 0) order.HeaderClicked(c.Column);
            if (c.Twice) order.HeaderClicked(c.Column);
            order.SetOnlyDeviations(c.Filter);
            order.Rebuild(list.FFileList, list.FFileList.Count());
            best = std::min(best, Seconds(t0, Clock::now()));
            shown = order.Count();
        }
        const double ratio = best / reference;
        over = over || ratio > 1.0;
        std::printf("sort by %-22s %.3f s, %d rows, %.2fx (target <= 1.00x) %s\n", c.What, best, shown, ratio,
                    ratio <= 1.0 ? "OK" : "OVER");
    }
    return over ? 1 : 0;
}
