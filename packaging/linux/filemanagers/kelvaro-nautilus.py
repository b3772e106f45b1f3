# Nautilus (through nautilus-python): "Mit Kelvaro aufnehmen" for the selected files and
# folders, "Datenträger mit Kelvaro prüfen" for one selected folder, and both for the folder
# shown when the menu is opened on its background.
import subprocess

import gi

try:
    gi.require_version("Nautilus", "4.0")
except ValueError:
    gi.require_version("Nautilus", "3.0")
from gi.repository import GObject, Nautilus  # noqa: E402


def _paths(files):
    paths = []
    for f in files:
        location = f.get_location()
        path = location.get_path() if location is not None else None
        if not path:
            return []  # a place without a local path (a network share not mounted): no item
        paths.append(path)
    return paths


def _start(_item, args):
    subprocess.Popen(["kelvaro"] + args, start_new_session=True)


class KelvaroMenuProvider(GObject.GObject, Nautilus.MenuProvider):
    def _items(self, files, prefix):
        paths = _paths(files)
        if not paths:
            return []
        record = Nautilus.MenuItem(name=prefix + "Record", label="Mit Kelvaro aufnehmen", icon="kelvaro")
        record.connect("activate", _start, ["--record", "--"] + paths)
        items = [record]
        if len(files) == 1 and files[0].is_directory():
            verify = Nautilus.MenuItem(name=prefix + "Verify", label="Datentr\u00e4ger mit Kelvaro pr\u00fcfen",
                                       icon="kelvaro")
            verify.connect("activate", _start, ["--verify", "--"] + paths)
            items.append(verify)
        return items

    # Nautilus 43 and later pass (files); older versions (window, files).
    def get_file_items(self, *args):
        return self._items(args[-1], "Kelvaro::File")

    def get_background_items(self, *args):
        return self._items([args[-1]], "Kelvaro::Background")
