// What window-list@quorvane does: one read-only D-Bus method on GNOME Shell's
// own session-bus connection that hands mutter's windows to quorvane, and to no
// other program.
//
// A plain script with no import or export, so that both entry forms load this
// one file: GNOME Shell 43 and 44 through `imports`, 45 and later as an ES
// module, for which the build appends the export line.

var OBJECT_PATH = '/org/quorvane/WindowList';

// a(tus): mutter's window id, the X11 window (0 for a Wayland one), the title
// ('' when it has none); top of the stacking order first.
var INTERFACE_XML = `<node>
  <interface name="org.quorvane.WindowList">
    <method name="GetWindows">
      <arg name="windows" type="a(tus)" direction="out"/>
    </method>
  </interface>
</node>`;

var WindowListService = class {
  // gi: Gio, GLib and Meta as the entry form imported them. binaryPath: the
  // installed quorvane, written into metadata.json at install.
  constructor(gi, binaryPath) {
    this._gi = gi;
    this._binaryPath = binaryPath;
    this._resolvedBinary = null;
    this._exported = null;
  }

  enable() {
    const {Gio} = this._gi;
    // The one file-system look-up the extension makes, here and never on a
    // call: the path the kernel gives for the running binary.
    this._resolvedBinary = resolvedPath(this._gi.GLib, this._binaryPath);
    this._exported = Gio.DBusExportedObject.wrapJSObject(INTERFACE_XML, this);
    this._exported.export(Gio.DBus.session, OBJECT_PATH);
  }

  disable() {
    this._exported?.unexport();
    this._exported = null;
  }

  // Asynchronous, so that the caller's process id is asked of the bus without
  // blocking the Shell.
  GetWindowsAsync(_parameters, invocation) {
    const {Gio, GLib} = this._gi;
    invocation.get_connection().call(
        'org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
        'GetConnectionUnixProcessID', new GLib.Variant('(s)', [invocation.get_sender()]),
        new GLib.VariantType('(u)'), Gio.DBusCallFlags.NONE, -1, null,
        (connection, result) => {
          try {
            const [pid] = connection.call_finish(result).deepUnpack();
            if (!this._isQuorvane(pid)) {
              invocation.return_dbus_error('org.freedesktop.DBus.Error.AccessDenied',
                  `window-list@quorvane answers only ${this._binaryPath}`);
              return;
            }
            invocation.return_value(new GLib.Variant('(a(tus))', [this._windows()]));
          } catch (e) {
            invocation.return_dbus_error('org.freedesktop.DBus.Error.Failed',
                `window-list@quorvane: ${e.message}`);
          }
        });
  }

  // The caller runs the installed quorvane when the kernel's text of its
  // /proc/PID/exe link is the path resolved at enable(). Reading that link is
  // answered by procfs from the running process alone; following it (a stat)
  // would ask the executable's file system, which may be a FUSE one that never
  // answers, and block the Shell. A replaced or deleted binary reads
  // "PATH (deleted)" and is refused.
  _isQuorvane(pid) {
    if (this._resolvedBinary === null)
      return false;
    try {
      return this._gi.GLib.file_read_link(`/proc/${pid}/exe`) === this._resolvedBinary;
    } catch (e) {
      return false;
    }
  }

  _windows() {
    const windows = global.get_window_actors().map(actor => actor.get_meta_window());
    return global.display.sort_windows_by_stacking(windows).reverse().map(
        window => [window.get_id(), this._xWindow(window), window.get_title() ?? '']);
  }

  _xWindow(window) {
    if (window.get_client_type() !== this._gi.Meta.WindowClientType.X11)
      return 0;
    return xidOfDescription(window.get_description() ?? '');
  }
};

// An X11 window's description starts with its XID in hexadecimal: "0x40000c"
// (mutter 43), "0x80000c (plain xterm)" (mutter 48, the title after it). 0 for
// anything else.
function xidOfDescription(description) {
  const match = /^0x([0-9a-f]{1,8})(?![0-9a-z])/i.exec(description);
  return match ? parseInt(match[1], 16) : 0;
}

// path with every symbolic link in it followed, as the kernel writes a running
// program's path; null when it is not absolute, links loop or one cannot be
// read. A part that does not exist is kept as written.
function resolvedPath(GLib, path) {
  try {
    return followedLinks(GLib, path);
  } catch (e) {
    return null;
  }
}

function followedLinks(GLib, path) {
  if (typeof path !== 'string' || !path.startsWith('/'))
    return null;
  let pending = path.split('/').filter(part => part !== '');
  let resolved = [];
  for (let links = 0; pending.length > 0;) {
    const part = pending.shift();
    if (part === '.')
      continue;
    if (part === '..') {
      resolved.pop();
      continue;
    }
    const candidate = `/${[...resolved, part].join('/')}`;
    if (!GLib.file_test(candidate, GLib.FileTest.IS_SYMLINK)) {
      resolved.push(part);
      continue;
    }
    if (++links > 40)
      return null;
    const target = GLib.file_read_link(candidate);
    if (target.startsWith('/'))
      resolved = [];
    pending = [...target.split('/').filter(p => p !== ''), ...pending];
  }
  return `/${resolved.join('/')}`;
}
