// Export to and import from the clipboard.
import { readText } from '../../lib/bridge';
import type { ShortcutPrompt } from '../../lib/commands';
import { exportText, mergeImported, parseImport } from '../../lib/shortcuts';

// Writes the list with the web view's own clipboard, where other programs can paste it.
export function writeExport(shortcuts: readonly ShortcutPrompt[]): Promise<void> {
  return navigator.clipboard.writeText(exportText(shortcuts));
}

// The list with the new entries of the desktop clipboard's list appended. Rejects when the clipboard
// holds no text, no JSON, or a list in another form.
export async function readImport(list: readonly ShortcutPrompt[]): Promise<ShortcutPrompt[]> {
  return mergeImported(list, parseImport(await readText()));
}
