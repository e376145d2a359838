// Loads the extension in its ES module form (GNOME Shell 45 and later) with
// gjs -m, the Shell's own imports stubbed, and calls its method over a real
// session bus (run under dbus-run-session):
//
//   GI_TYPELIB_PATH=MUTTER_TYPELIB_DIR gjs -m extension_module_check.js MODULE_DIR STUB_GRESOURCE
//
// The Shell's windows are made up here; mutter's Meta library is the real one,
// found through GI_TYPELIB_PATH: gjs has no call for a search path that every
// release keeps (the repository's own changed form in gjs 1.90).
// Prints each check and exits with status 1 when any fails.
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import System from 'system';

const [moduleDir, stubResource] = ARGV;
Gio.Resource.load(stubResource)._register();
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
// The X11 windows' descriptions in the forms mutter gives them: the bare XID
// (43) and the XID then the title (48), and texts that hold no XID.
const windows = [
  fakeWindow(3914205354, 1, Meta.WindowClientType.WAYLAND, 'W2', 'Grüße 🦊'),
  fakeWindow(3914205352, 3, Meta.WindowClientType.X11, '0x200009', 'gnome-shell'),
  fakeWindow(3914205355, 0, Meta.WindowClientType.X11, '0x40000c', null),
  fakeWindow(3914205353, 2, Meta.WindowClientType.X11, '0x60000a', 'xclock'),
  fakeWindow(3914205356, 4, Meta.WindowClientType.X11, '0x80000c (plain xterm)', 'plain xterm'),
  fakeWindow(3914205357, 5, Meta.WindowClientType.X11, '0xFFFFFFFF (0x1 title)', 'upper'),
  fakeWindow(3914205358, 6, Meta.WindowClientType.X11, '0x123456789 (too long)', 'nine digits'),
  fakeWindow(3914205359, 7, Meta.WindowClientType.X11, 'xterm 0x80000d', 'not leading'),
  fakeWindow(3914205360, 8, Meta.WindowClientType.X11, '0x80000ez', 'not hex after'),
  fakeWindow(3914205361, 9, Meta.WindowClientType.WAYLAND, '0x80000f', 'Wayland, XID-like'),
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
  [3914205361, 0, 'Wayland, XID-like'],
  [3914205360, 0, 'not hex after'],
  [3914205359, 0, 'not leading'],
  [3914205358, 0, 'nine digits'],
  [3914205357, 0xFFFFFFFF, 'upper'],
  [3914205356, 0x80000c, 'plain xterm'],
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

// The installed path may lead through links; the extension follows them once,
// when it is enabled, to the path the kernel gives for the running program.
const links = GLib.dir_make_tmp('quorvane-links-XXXXXX');
const selfDir = GLib.path_get_dirname(self);
const selfName = GLib.path_get_basename(self);
Gio.File.new_for_path(`${links}/program`).make_symbolic_link(self, null);
Gio.File.new_for_path(`${links}/directory`).make_symbolic_link(selfDir, null);
Gio.File.new_for_path(`${links}/relative`).make_symbolic_link('program', null);
// dot-dot after a link leaves the link's target, as the kernel reads it.
Gio.File.new_for_path(`${links}/chain`).make_symbolic_link(
    `directory/../${GLib.path_get_basename(selfDir)}`, null);
const callerCases = [
  ['a link to the program', `${links}/program`, true],
  ['a link to its directory', `${links}/directory/${selfName}`, true],
  ['a relative link to a link', `${links}/relative`, true],
  ['dot and dot-dot parts', `${links}/./directory/./${selfName}`, true],
  ['links through dot-dot', `${links}/chain/${selfName}`, true],
  ['a relative path', selfName, false],
  ['another file in the same directory', `${selfDir}/${selfName}.other`, false],
  ['a link that loops', `${links}/loop`, false],
];
Gio.File.new_for_path(`${links}/loop`).make_symbolic_link('loop', null);
for (const [what, binary, answered] of callerCases) {
  const extension = new WindowListExtension(
      {'uuid': 'window-list@quorvane', 'quorvane-binary': binary});
  extension.enable();
  error = null;
  let got = null;
  try {
    got = await callGetWindows();
  } catch (e) {
    error = e;
  }
  check(`installed as ${what}: ${answered ? 'answered' : 'refused'}`,
      answered ? got !== null && got.length === expected.length
          : Gio.DBusError.get_remote_error(error) === 'org.freedesktop.DBus.Error.AccessDenied',
      error ?? JSON.stringify(got));
  extension.disable();
}
for (const name of ['program', 'directory', 'relative', 'chain', 'loop'])
  Gio.File.new_for_path(`${links}/${name}`).delete(null);
Gio.File.new_for_path(links).delete(null);

System.exit(failures === 0 ? 0 : 1);
