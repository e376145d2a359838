// Loads the extension in its ES module form (GNOME Shell 45 and later) with
// gjs -m, the Shell's own imports stubbed, and calls its method over a real
// session bus (run under dbus-run-session):
//
//   gjs -m extension_module_check.js MODULE_DIR STUB_GRESOURCE MUTTER_TYPELIB_DIR
//
// The Shell's windows are made up here; mutter's Meta library is the real one.
// Prints each check and exits with status 1 when any fails.
import GIRepository from 'gi://GIRepository';
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import System from 'system';

const [moduleDir, stubResource, typelibDir] = ARGV;
Gio.Resource.load(stubResource)._register();
GIRepository.Repository.prepend_search_path(typelibDir);
const {default: Meta} = await import('gi://Meta');

// Windows as mutter describes them; stack is the position, bottom 0.
function fakeWindow(id, stack, clientType, description, title) {
  return {
    stack,
    get_id: () => id,
    get_client_type: () => clientType,
    get_description: () => description,
    get_title: () => title,
  };
}
const windows = [
  fakeWindow(3914205354, 1, Meta.WindowClientType.WAYLAND, 'W2', 'Grüße 🦊'),
  fakeWindow(3914205352, 3, Meta.WindowClientType.X11, '0x200009', 'gnome-shell'),
  fakeWindow(3914205355, 0, Meta.WindowClientType.X11, '0x40000c', null),
  fakeWindow(3914205353, 2, Meta.WindowClientType.X11, '0x60000a', 'xclock'),
];
globalThis.global = {
  get_window_actors: () => windows.map(window => ({get_meta_window: () => window})),
  display: {
    sort_windows_by_stacking: list => [...list].sort((a, b) => a.stack - b.stack),
  },
};

const {default: WindowListExtension} = await import(`file://${moduleDir}/extension.js`);

function callGetWindows() {
  return new Promise((resolve, reject) => {
    Gio.DBus.session.call(Gio.DBus.session.get_unique_name(), '/org/quorvane/WindowList',
        'org.quorvane.WindowList', 'GetWindows', null, null, Gio.DBusCallFlags.NONE, 5000,
        null, (connection, result) => {
          try {
            resolve(connection.call_finish(result).deepUnpack()[0]);
          } catch (e) {
            reject(e);
          }
        });
  });
}

let failures = 0;
function check(what, ok, detail) {
  print(`${ok ? 'ok' : 'FAILED'}: ${what}${ok ? '' : `: ${detail}`}`);
  if (!ok)
    failures++;
}

// This very process is the caller; as the installed binary it is answered.
const self = GLib.file_read_link('/proc/self/exe');
const answered = new WindowListExtension({'uuid': 'window-list@quorvane', 'quorvane-binary': self});
answered.enable();
const list = await callGetWindows();
const expected = [
  [3914205352, 0x200009, 'gnome-shell'],
  [3914205353, 0x60000a, 'xclock'],
  [3914205354, 0, 'Grüße 🦊'],
  [3914205355, 0x40000c, ''],
];
check('the installed program gets every window, top of the stack first',
    JSON.stringify(list) === JSON.stringify(expected), JSON.stringify(list));
answered.disable();

let error = null;
try {
  await callGetWindows();
} catch (e) {
  error = e;
}
check('disabled, it answers no more', error?.message?.includes('UnknownMethod'), error);

const refusing = new WindowListExtension(
    {'uuid': 'window-list@quorvane', 'quorvane-binary': '/usr/bin/true'});
refusing.enable();
error = null;
try {
  await callGetWindows();
} catch (e) {
  error = e;
}
check('another program is refused', error !== null &&
    Gio.DBusError.get_remote_error(error) === 'org.freedesktop.DBus.Error.AccessDenied' &&
    error.message.endsWith('window-list@quorvane answers only /usr/bin/true'), error);
refusing.disable();

System.exit(failures === 0 ? 0 : 1);
