/* dirChooserX.h: the C interface of the optional folder-picker component.
 *
 * Kelvaro looks for the component as "dirChooserX.so" in the folder of its executable,
 * loads it by that full path (dlopen) at each use, calls ChooseDirsX once and unloads it
 * right after the call. Nothing of the component is kept.
 *
 * The three arguments, in this order:
 *   1. list: the program's folder list to fill (empty on entry). The component adds
 *      folders through list->add; each call copies the bytes, so nothing the component
 *      hands over needs to outlive its unloading. Paths are raw file-name bytes (UTF-8
 *      by convention), full paths, with or without a final "/".
 *   2. appWindow: the application's window handle; an opaque value, 0 (NULL) on Linux.
 *   3. reserved: a 32-bit zero.
 * The call returns only when the user's choice is complete. No result is read.
 *
 * Example of a component that offers two folders:
 *
 *     #include <string.h>
 *     #include "kelvaro/dirChooserX.h"
 *     KELVARO_PICKER_EXPORT void ChooseDirsX(KelvaroDirList* list, void* appWindow,
 *                                            uint32_t reserved) {
 *         list->add(list->context, "/media/cdrom/Fotos", strlen("/media/cdrom/Fotos"));
 *         list->add(list->context, "/home/u/Texte/", strlen("/home/u/Texte/"));
 *     }
 */
#ifndef KELVARO_DIRCHOOSERX_H
#define KELVARO_DIRCHOOSERX_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define KELVARO_PICKER_EXPORT __declspec(dllexport)
#else
#define KELVARO_PICKER_EXPORT __attribute__((visibility("default")))
#endif

/* The program's folder list as the component sees it. */
typedef struct KelvaroDirList {
    /* sizeof(KelvaroDirList) as the program knows it; later versions only append fields. */
    size_t structSize;
    /* Owned by the program; hand it back unchanged to add. */
    void* context;
    /* Appends one folder of `length` bytes (no terminating NUL needed); the bytes are copied. */
    void (*add)(void* context, const char* path, size_t length);
} KelvaroDirList;

/* The entry point, looked up by the name "ChooseDirsX". */
typedef void (*KelvaroChooseDirsXFn)(KelvaroDirList* list, void* appWindow, uint32_t reserved);

/* Declared for components that include this header. */
KELVARO_PICKER_EXPORT void ChooseDirsX(KelvaroDirList* list, void* appWindow, uint32_t reserved);

#ifdef __cplusplus
}
#endif

#endif /* KELVARO_DIRCHOOSERX_H */
