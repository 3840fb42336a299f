import { describe, expect, it } from 'vitest';
import { joinPicks, shortcutTemplates, togglePick } from './templates';

const byName = (name: string) => {
  const template = shortcutTemplates.find((entry) => entry.name === name);
  if (template === undefined) {
    throw new Error(`no template ${name}`);
  }
  return template;
};

describe('the templates', () => {
  it('are sixteen, in order, each bound to its own shift+ctrl+letter', () => {
    expect(shortcutTemplates.map((template) => [template.name, template.shortcut])).toEqual([
      ['Translate to English', 'shift+ctrl+T'],
      ['Formal Translation', 'shift+ctrl+F'],
      ['Grammar Check', 'shift+ctrl+G'],
      ['Improve Clarity', 'shift+ctrl+C'],
      ['Draft Email', 'shift+ctrl+E'],
      ['Break Down Tasks', 'shift+ctrl+B'],
      ['Prioritize Tasks', 'shift+ctrl+P'],
      ['Generate Headlines', 'shift+ctrl+H'],
      ['Summarize Content', 'shift+ctrl+S'],
      ['Create Process Doc', 'shift+ctrl+M'],
      ['Generate FAQs', 'shift+ctrl+Q'],
      ['Executive Summary', 'shift+ctrl+Y'],
      ['Create Agenda', 'shift+ctrl+A'],
      ['Meeting Notes', 'shift+ctrl+N'],
      ['Slide Outline', 'shift+ctrl+L'],
      ['Bullet Points', 'shift+ctrl+U'],
    ]);
    expect(new Set(shortcutTemplates.map((template) => template.shortcut)).size).toBe(16);
  });

  it.each(shortcutTemplates.map((template) => [template.name, template] as const))(
    '%s has a prompt ending in ": " and a category',
    (_, template) => {
      expect(template.prompt).toMatch(/\S: $/);
      expect(template.category).toMatch(/^For /);
    },
  );
});

describe('ticking and joining', () => {
  const notes = byName('Meeting Notes');
  const translate = byName('Translate to English');
  const grammar = byName('Grammar Check');
  const own = { shortcut: 'shift+control+KeyG', prompt: 'my own grammar prompt' };

  it.each([
    { what: 'nothing ticked keeps the stored list', current: [own], ticks: [], joined: [own] },
    {
      what: 'picks follow the stored list in tick order',
      current: [own],
      ticks: [notes, translate],
      joined: [
        own,
        { shortcut: 'shift+ctrl+N', prompt: notes.prompt },
        { shortcut: 'shift+ctrl+T', prompt: translate.prompt },
      ],
    },
    {
      what: 'a tile ticked twice adds nothing',
      current: [],
      ticks: [grammar, notes, grammar],
      joined: [{ shortcut: 'shift+ctrl+N', prompt: notes.prompt }],
    },
    {
      what: 'ticked again after untick moves to the end',
      current: [],
      ticks: [grammar, notes, grammar, grammar],
      joined: [
        { shortcut: 'shift+ctrl+N', prompt: notes.prompt },
        { shortcut: 'shift+ctrl+G', prompt: grammar.prompt },
      ],
    },
    {
      // The service keeps the first entry of a key, so the user's own stays.
      what: 'a key already bound goes along unchecked, after the stored entry',
      current: [own],
      ticks: [grammar],
      joined: [own, { shortcut: 'shift+ctrl+G', prompt: grammar.prompt }],
    },
  ])('$what', ({ current, ticks, joined }) => {
    const picks = ticks.reduce(togglePick, []);
    expect(joinPicks(current, picks)).toStrictEqual(joined);
  });
});
