// The service's commands as the page calls them: name -> named arguments and answer. A typo in a
// name or a wrong argument is a type error here, not a rejection at run time.
import { invoke } from './bridge';

export interface ShortcutPrompt {
  shortcut: string;
  prompt: string;
}

export interface Settings {
  sound_enabled: boolean;
  cursor_enabled: boolean;
  system_prompt: string;
}

export interface FetchShortcutsResult {
  shortcuts: ShortcutPrompt[];
  has_error: boolean;
}

// Why a text is no shortcut the service registers: it names no key combination, or it would take a typing
// key from every program (no modifier but Shift).
export type ShortcutProblem = 'not_a_shortcut' | 'needs_modifier';

// An entry of the stored list that the last registration left out: another program holds it, or it
// needs Ctrl, Alt or Super. `shortcut` is the service's canonical text.
export interface UnregisteredShortcut {
  shortcut: string;
  reason: 'taken' | 'needs_modifier';
}

// A command without arguments.
type NoArgs = Record<never, never>;

export interface Commands {
  load_settings: { args: NoArgs; answer: Settings };
  save_settings: { args: { settings: Settings }; answer: null };
  update_settings: { args: { settings: Settings }; answer: null };
  update_shortcuts: { args: { shortcuts: ShortcutPrompt[] }; answer: null };
  save_token_local: { args: { token: string }; answer: null };
  load_token_local: { args: NoArgs; answer: string };
  fetch_shortcuts: { args: NoArgs; answer: FetchShortcutsResult };
  has_duplicates: { args: { shortcuts: ShortcutPrompt[] }; answer: boolean };
  is_shortcut_valid: { args: { shortcut: string }; answer: boolean };
  // Null exactly when `is_shortcut_valid` answers true.
  shortcut_problem: { args: { shortcut: string }; answer: ShortcutProblem | null };
  unregistered_shortcuts: { args: NoArgs; answer: UnregisteredShortcut[] };
}

export type CommandName = keyof Commands;

type ArgsOf<C extends CommandName> = Commands[C]['args'];

// Calls a command; resolves with its answer, rejects with the service's error text.
export function command<C extends CommandName>(
  name: C,
  ...args: keyof ArgsOf<C> extends never ? [] : [ArgsOf<C>]
): Promise<Commands[C]['answer']> {
  return invoke<Commands[C]['answer']>(name, args[0] ?? {});
}
