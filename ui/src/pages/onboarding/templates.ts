// The predefined shortcuts a new user can pick from, and how the picks join the stored list.
import type { ShortcutPrompt } from '../../lib/commands';

export interface ShortcutTemplate {
  name: string;
  // Accelerator text in the editor's form: shift, ctrl and a capital letter.
  shortcut: string;
  prompt: string;
  // What the template is for; carried along, never shown.
  category: string;
}

export const shortcutTemplates: readonly ShortcutTemplate[] = [
  {
    name: 'Translate to English',
    shortcut: 'shift+ctrl+T',
    prompt: 'Translate the following text to English, maintaining the original tone and context: ',
    category: 'For translations',
  },
  {
    name: 'Formal Translation',
    shortcut: 'shift+ctrl+F',
    prompt: 'Translate the following text using formal business language: ',
    category: 'For translations',
  },
  {
    name: 'Grammar Check',
    shortcut: 'shift+ctrl+G',
    prompt: 'Correct any grammar or spelling errors in this text and maintain original meaning: ',
    category: 'For grammar checks',
  },
  {
    name: 'Improve Clarity',
    shortcut: 'shift+ctrl+C',
    prompt: 'Rewrite this text to improve clarity while maintaining the same meaning: ',
    category: 'For grammar checks',
  },
  {
    name: 'Draft Email',
    shortcut: 'shift+ctrl+E',
    prompt:
      'Based on the following conversation draft an email reply. Keep the same tone and writing style so it matches to my style: ',
    category: 'For email writing',
  },
  {
    name: 'Break Down Tasks',
    shortcut: 'shift+ctrl+B',
    prompt: 'Break this project/task into smaller subtasks: ',
    category: 'For task management',
  },
  {
    name: 'Prioritize Tasks',
    shortcut: 'shift+ctrl+P',
    prompt: 'Suggest a priority order for these tasks: ',
    category: 'For task management',
  },
  {
    name: 'Generate Headlines',
    shortcut: 'shift+ctrl+H',
    prompt: 'Generate 5 headlines for this content: ',
    category: 'For content writing',
  },
  {
    name: 'Summarize Content',
    shortcut: 'shift+ctrl+S',
    prompt: 'Summarize this content into key points: ',
    category: 'For content writing',
  },
  {
    name: 'Create Process Doc',
    shortcut: 'shift+ctrl+M',
    prompt: 'Convert these steps into a process document: ',
    category: 'For documentation',
  },
  {
    name: 'Generate FAQs',
    shortcut: 'shift+ctrl+Q',
    prompt: "You are the expert on creating FAQs. Don't explain anything, just generate FAQ items based on this info: ",
    category: 'For documentation',
  },
  {
    name: 'Executive Summary',
    shortcut: 'shift+ctrl+Y',
    prompt: 'Create an executive summary from this report: ',
    category: 'For reports',
  },
  {
    name: 'Create Agenda',
    shortcut: 'shift+ctrl+A',
    prompt: 'Create an agenda based on these topics: ',
    category: 'For meeting notes',
  },
  {
    name: 'Meeting Notes',
    shortcut: 'shift+ctrl+N',
    prompt: 'Convert these meeting notes into action items: ',
    category: 'For meeting notes',
  },
  {
    name: 'Slide Outline',
    shortcut: 'shift+ctrl+L',
    prompt: 'Create a slide outline for a presentation on: ',
    category: 'For presentations',
  },
  {
    name: 'Bullet Points',
    shortcut: 'shift+ctrl+U',
    prompt: 'Convert this text into bullet points for a presentation: ',
    category: 'For presentations',
  },
];

// A template is ticked when a pick carries its shortcut text.
export const isPicked = (picks: readonly ShortcutTemplate[], template: ShortcutTemplate): boolean =>
  picks.some((pick) => pick.shortcut === template.shortcut);

// A tick on a ticked template removes it; otherwise the template joins the picks at their end.
export function togglePick(picks: readonly ShortcutTemplate[], template: ShortcutTemplate): ShortcutTemplate[] {
  return isPicked(picks, template) ? picks.filter((pick) => pick.shortcut !== template.shortcut) : [...picks, template];
}

// The stored list unchanged, then the picks in tick order as plain entries. Keys bound twice are left for
// the service to settle: it keeps the first entry of each key, so the user's own binding wins.
export function joinPicks(current: readonly ShortcutPrompt[], picks: readonly ShortcutTemplate[]): ShortcutPrompt[] {
  return [...current, ...picks.map(({ shortcut, prompt }) => ({ shortcut, prompt }))];
}
