import { Session, storeShortcuts, sleep } from '../tests/webdriver/driver.mjs';
import { signIn } from '../tests/webdriver/screens.mjs';
const s = await Session.start();
try {
  await signIn(s, { onboarded: true });
  const n = Number(process.argv[2] ?? 20);
  await storeShortcuts(s, Array.from({ length: n }, (_, i) => ({ shortcut: `ctrl+alt+F${(i % 12) + 1}`, prompt: `p${i}` })));
  await s.reload();
  await sleep(6000);
  await s.execute(`
    window.__m = [];
    new MutationObserver((list) => { for (const m of list) window.__m.push([performance.now()|0, m.type, m.attributeName, (m.target.id || m.target.nodeName) + '.' + String(m.target.className).slice(0,40)]); })
      .observe(document, { subtree: true, attributes: true, childList: true, characterData: true });
    window.__t = 0; const ot = window.setTimeout; window.setTimeout = (f, d, ...a) => { window.__t++; return ot(f, d, ...a); };
    window.__r = 0; const orf = window.requestAnimationFrame; window.requestAnimationFrame = (f) => { window.__r++; return orf(f); };
  `);
  await sleep(15000);
  console.log(JSON.stringify(await s.execute('return { m: window.__m.slice(0, 40), count: window.__m.length, t: window.__t, r: window.__r, hidden: document.hidden };')));
} finally { await s.close(); }
