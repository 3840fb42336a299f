// The shortcut rules of the page: accelerator text from the editor's boxes and key, reading it back,
// saving a whole list, and the JSON form of export and import.
import { command, type ShortcutPrompt, type UnregisteredShortcut } from './commands';
import { emit } from './events';
import { getPlatform, toDisplayShortcut } from './platform';

// The words the page writes for the four modifiers on macOS and Windows.
export const Modifier = {
  ctrl: 'ctrl',
  alt: 'option',
  shift: 'shift',
  meta: 'cmd',
} as const;

// On Linux the page writes Linux's names, the ones its boxes carry. The service reads both sets.
export const LinuxModifier = {
  ctrl: 'ctrl',
  alt: 'alt',
  shift: 'shift',
  meta: 'super',
} as const;

export type ModifierName = keyof typeof Modifier;

export type ModifierWords = Readonly<Record<ModifierName, string>>;

// The words the editor writes on the platform.
export function modifierWords(platform: string): ModifierWords {
  return platform === 'linux' ? LinuxModifier : Modifier;
}

// The order in which modifiers are written.
export const modifierOrder: readonly ModifierName[] = ['shift', 'ctrl', 'alt', 'meta'];

export type ModifierFlags = Record<ModifierName, boolean>;

export const noModifiers: ModifierFlags = { shift: false, ctrl: false, alt: false, meta: false };

// The checked words in their order, then the key when there is one, joined by "+".
export function acceleratorText(flags: ModifierFlags, key: string, words: ModifierWords = Modifier): string {
  const parts: string[] = modifierOrder.filter((name) => flags[name]).map((name) => words[name]);
  if (key !== '') {
    parts.push(key);
  }
  return parts.join('+');
}

// Whether a part is one of the page's words for the modifier, in either set.
const isWordFor = (name: ModifierName, part: string) => part === Modifier[name] || part === LinuxModifier[name];

// The boxes and the key an accelerator text stands for: each box is set when one of its words is one of
// the parts; the key is the first part that is no modifier word.
export function readAccelerator(text: string): { flags: ModifierFlags; key: string } {
  const parts = text.split('+');
  const flags = Object.fromEntries(
    modifierOrder.map((name) => [name, parts.some((part) => isWordFor(name, part))]),
  ) as ModifierFlags;
  const key = parts.find((part) => !modifierOrder.some((name) => isWordFor(name, part))) ?? '';
  return { flags, key };
}

// Stores a whole list, then tells the service to register it anew. The event goes out only after the
// list was stored: a failed save leaves the registered hotkeys as they were. Rejects with the service's
// error text.
export async function saveShortcuts(shortcuts: ShortcutPrompt[]): Promise<void> {
  await command('update_shortcuts', { shortcuts });
  await emit('shortcuts-updated', {
    shortcuts: shortcuts.map(({ shortcut, prompt }) => ({ shortcut, prompt })),
  });
}

// What the user reads when a list could not be saved: the first shortcut the service cannot use, else
// that the list was not stored. The service's own text is for the console.
export const SAVE_FAILED = 'Your shortcuts could not be saved. Please try again.';
export const unusableShortcutText = (shortcut: string) =>
  `${toDisplayShortcut(getPlatform(), shortcut)} is not a key combination Corvella can use.`;

export async function saveFailureText(shortcuts: readonly ShortcutPrompt[]): Promise<string> {
  try {
    for (const { shortcut } of shortcuts) {
      // An entry that needs a modifier is stored all the same (and never registered): not the cause.
      if ((await command('shortcut_problem', { shortcut })) === 'not_a_shortcut') {
        return unusableShortcutText(shortcut);
      }
    }
  } catch {
    // The service cannot check either: the general text.
  }
  return SAVE_FAILED;
}

// Why a shortcut does not work, with the shortcut in the form the list shows it.
export const takenText = (shown: string) =>
  `${shown} is used by another program. Corvella can't use it until that program lets it go.`;
export const needsModifierText = (shown: string) =>
  `${shown} needs Ctrl, Alt or Super: alone it would take that key from every program.`;

export function unregisteredText({ reason }: UnregisteredShortcut, shown: string): string {
  return reason === 'taken' ? takenText(shown) : needsModifierText(shown);
}

// The entries of a `shortcuts_registered` payload or an `unregistered_shortcuts` answer that the page can
// show; anything else in it is dropped.
export function readUnregistered(value: unknown): UnregisteredShortcut[] {
  if (!Array.isArray(value)) {
    return [];
  }
  return value.filter(
    (entry): entry is UnregisteredShortcut =>
      typeof entry === 'object' &&
      entry !== null &&
      typeof (entry as Record<string, unknown>).shortcut === 'string' &&
      ((entry as Record<string, unknown>).reason === 'taken' ||
        (entry as Record<string, unknown>).reason === 'needs_modifier'),
  );
}

// The list as the export writes it: JSON indented by two spaces, each entry with the members it holds,
// `shortcut` and `prompt` first and in that order, however the entry came to hold them.
export function exportText(shortcuts: readonly ShortcutPrompt[]): string {
  return JSON.stringify(
    shortcuts.map(({ shortcut, prompt, ...rest }) => ({ shortcut, prompt, ...rest })),
    null,
    2,
  );
}

export const INVALID_FORMAT = 'Invalid format';

function isShortcutPrompt(value: unknown): value is ShortcutPrompt {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) {
    return false;
  }
  const entry = value as Record<string, unknown>;
  return typeof entry.shortcut === 'string' && typeof entry.prompt === 'string';
}

// The clipboard's text as a list to import: a JSON array every element of which has a text `shortcut`
// and a text `prompt` (further members are kept). Throws "Invalid format" for anything else, and JSON's
// own error for text that is no JSON.
export function parseImport(text: string): ShortcutPrompt[] {
  const value: unknown = JSON.parse(text);
  if (!Array.isArray(value) || !value.every(isShortcutPrompt)) {
    throw new Error(INVALID_FORMAT);
  }
  return value;
}

// The list with each imported entry appended whose text no entry has yet (texts compared as they stand).
export function mergeImported(list: readonly ShortcutPrompt[], imported: readonly ShortcutPrompt[]): ShortcutPrompt[] {
  const merged = [...list];
  for (const entry of imported) {
    if (!merged.some((existing) => existing.shortcut === entry.shortcut)) {
      merged.push(entry);
    }
  }
  return merged;
}
