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
    this._exported = null;
  }

  enable() {
    const {Gio} = this._gi;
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

  // The caller's executable must be the very file installed as quorvane: the
  // same device and inode, whatever links lead to either.
  _isQuorvane(pid) {
    const identity = path => {
      try {
        const info = this._gi.Gio.File.new_for_path(path).query_info(
            'unix::device,unix::inode', this._gi.Gio.FileQueryInfoFlags.NONE, null);
        return `${info.get_attribute_uint32('unix::device')}:${info.get_attribute_uint64('unix::inode')}`;
      } catch (e) {
        return null;
      }
    };
    const installed = identity(this._binaryPath);
    return installed !== null && identity(`/proc/${pid}/exe`) === installed;
  }

  _windows() {
    const windows = global.get_window_actors().map(actor => actor.get_meta_window());
    return global.display.sort_windows_by_stacking(windows).reverse().map(
        window => [window.get_id(), this._xWindow(window), window.get_title() ?? '']);
  }

  // An X11 window's description is its XID in hexadecimal, as in "0x40000c".
  _xWindow(window) {
    if (window.get_client_type() !== this._gi.Meta.WindowClientType.X11)
      return 0;
    const description = window.get_description() ?? '';
    return /^0x[0-9a-f]{1,8}$/i.test(description) ? parseInt(description, 16) : 0;
  }
};
