// Keys that stay with the entries of the shown list, for the page's own use (rows, the entry being
// edited, where the focus goes): never stored, never sent to the service.
import type { ShortcutPrompt } from '../../lib/commands';

// An entry keeps its key while it is the same object: a change of the list (delete, add, import) leaves
// the other entries as they are. An entry that is a new object takes the key of an entry of the list
// before it with the same shortcut text that is no longer there: a prompt saved anew, or the stored list
// read again. Any other entry gets a new key; keys are never given twice.
export class EntryKeys {
  private readonly known = new WeakMap<ShortcutPrompt, number>();
  private next = 1;
  private last: { list: readonly ShortcutPrompt[]; keys: readonly number[] } = { list: [], keys: [] };

  // The key of each entry of `list`, by position. Lists are to be given in the order they are shown.
  keysOf(list: readonly ShortcutPrompt[]): readonly number[] {
    if (list === this.last.list) {
      return this.last.keys;
    }
    const taken = new Set<number>();
    const kept = list.map((entry) => {
      const key = this.known.get(entry);
      if (key === undefined || taken.has(key)) {
        return undefined;
      }
      taken.add(key);
      return key;
    });
    // Keys of the list before whose entries left, by shortcut text, in list order.
    const left = new Map<string, number[]>();
    this.last.list.forEach((entry, position) => {
      const key = this.last.keys[position] as number;
      if (!taken.has(key)) {
        left.set(entry.shortcut, [...(left.get(entry.shortcut) ?? []), key]);
      }
    });
    const keys = list.map((entry, position) => {
      const own = kept[position];
      if (own !== undefined) {
        return own;
      }
      const key = left.get(entry.shortcut)?.shift() ?? this.next++;
      if (!this.known.has(entry)) {
        this.known.set(entry, key);
      }
      return key;
    });
    this.last = { list, keys };
    return keys;
  }
}
