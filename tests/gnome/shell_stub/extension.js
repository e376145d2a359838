// Stands in for GNOME Shell 45's resource:///org/gnome/shell/extensions/extension.js
// when the extension's module form is loaded outside the Shell: the base class
// with the metadata, as the Shell hands it to the constructor.
export class Extension {
  constructor(metadata) {
    this.metadata = metadata;
  }
}
