/* Tiny picker components for UiPickerTest, one source built three ways:
 *   KELVARO_TEST_PICKER_FOUND   adds the folders named in $KELVARO_TEST_PICKER_DIRS
 *                               (separated by newlines) and logs its arguments to
 *                               $KELVARO_TEST_PICKER_LOG;
 *   KELVARO_TEST_PICKER_EMPTY   returns without adding anything;
 *   KELVARO_TEST_PICKER_NOENTRY has no ChooseDirsX at all. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kelvaro/dirChooserX.h"

#if defined(KELVARO_TEST_PICKER_FOUND)
KELVARO_PICKER_EXPORT void ChooseDirsX(KelvaroDirList* list, void* appWindow, uint32_t reserved) {
    const char* log = getenv("KELVARO_TEST_PICKER_LOG");
    if (log) {
        FILE* f = fopen(log, "a");
        if (f) {
            fprintf(f, "called size=%d window=%s reserved=%u\n",
                    list && list->structSize >= sizeof(KelvaroDirList) ? 1 : 0,
                    appWindow ? "set" : "null", (unsigned)reserved);
            fclose(f);
        }
    }
    const char* dirs = getenv("KELVARO_TEST_PICKER_DIRS");
    if (!list || !list->add || !dirs) return;
    /* Handed over from a buffer that dies with the call: the program must copy. */
    char* copy = strdup(dirs);
    if (!copy) return;
    for (char* p = copy; *p;) {
        char* end = strchr(p, '\n');
        size_t len = end ? (size_t)(end - p) : strlen(p);
        if (len) list->add(list->context, p, len);
        if (!end) break;
        p = end + 1;
    }
    memset(copy, 'X', strlen(copy));
    free(copy);
}
#elif defined(KELVARO_TEST_PICKER_EMPTY)
KELVARO_PICKER_EXPORT void ChooseDirsX(KelvaroDirList* list, void* appWindow, uint32_t reserved) {
    (void)list;
    (void)appWindow;
    (void)reserved;
}
#else
KELVARO_PICKER_EXPORT int ChooseSomethingElse(void) { return 42; }
#endif
