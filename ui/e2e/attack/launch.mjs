// Hostile second launches against the real program's single-instance
// socket: a peer that never writes, messages cut short, oversized or with
// the wrong header. Each is dropped within the listener's peer deadline
// without an acknowledgement, and the first instance goes on working: it
// answers `bridge_version` and still takes a real second launch's document.
import { chmodSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createConnection } from 'node:net';
import os from 'node:os';
import path from 'node:path';

// The listener's own deadline, read from where the program defines it.
function peerDeadlineMs() {
  const header = readFileSync(new URL('../../../native/src/opening/single_instance.hpp', import.meta.url), 'utf8');
  const ms = /kPeerDeadline\{(\d+)\}/.exec(header)?.[1];
  if (!ms) throw new Error('kPeerDeadline not found in single_instance.hpp');
  return Number(ms);
}

// Scheduling on a loaded machine, on top of the deadline itself.
const SLACK_MS = 2000;

// "QBH1" and a 32-bit big-endian length.
const head = (length, magic = 'QBH1') => {
  const bytes = Buffer.alloc(8);
  bytes.write(magic, 0, 'latin1');
  bytes.writeUInt32BE(length >>> 0, 4);
  return bytes;
};

// Connects, sends `chunks` (then ends the write side when `end`), and
// resolves when the listener closes the connection: how long it took and
// what it answered.
function peer(socketPath, chunks, { end = false, limit }) {
  return new Promise((resolve, reject) => {
    const started = Date.now();
    const received = [];
    const socket = createConnection(socketPath);
    const timer = setTimeout(() => {
      socket.destroy();
      reject(new Error(`the listener kept the connection past ${limit} ms`));
    }, limit);
    socket.on('connect', () => {
      for (const chunk of chunks) socket.write(chunk, () => {});
      if (end) socket.end();
    });
    socket.on('data', (data) => received.push(data));
    // A write into a closed connection is how an oversized peer learns it was dropped.
    socket.on('error', (error) => {
      if (error.code !== 'EPIPE' && error.code !== 'ECONNRESET') {
        clearTimeout(timer);
        reject(error);
      }
    });
    socket.on('close', () => {
      clearTimeout(timer);
      resolve({ ms: Date.now() - started, answer: Buffer.concat(received) });
    });
  });
}

export async function run(ctx) {
  const deadline = peerDeadlineMs();
  const limit = deadline + SLACK_MS;
  const documents = mkdtempSync(path.join(os.tmpdir(), 'qb-attack-launch-'));
  const host = await ctx.startHost({ name: 'second launch target' });
  const handedOver = async (what) => {
    const file = path.join(documents, `${what.replace(/[^a-z]+/gi, '-')}.quillabrandt`);
    writeFileSync(file, '{}\n');
    const before = await host.session.execute('return window.__qbOpened.length');
    const launched = await ctx.launchSecond(host, [file]);
    if (launched.code !== 0) throw new Error(`${what}: the second launch ended with ${JSON.stringify(launched)}`);
    await host.session.waitFor(`${what}: the hand-over`, `return window.__qbOpened.slice(${before}).some((p) => JSON.stringify(p).includes(${JSON.stringify(path.basename(file))}))`, 20000);
  };
  const dropped = (name, chunks, options = {}) =>
    ctx.check(name, async () => {
      const { ms, answer } = await peer(host.instanceSocket, chunks, { ...options, limit });
      if (answer.length !== 0) throw new Error(`the listener acknowledged it (${answer.toString('hex')}) after ${ms} ms`);
      await ctx.bridgeVersion(host);
    });

  try {
    await host.session.execute(`window.__qbOpened = [];
      window.__QUILLABRANDT__.listen('desktop:second-instance', ({ payload }) => window.__qbOpened.push(payload));
      return true;`);
    await ctx.check('a real second launch hands its document over (the control for what follows)', () => handedOver('control'));

    await dropped(`a peer that connects and never writes is dropped within ${deadline} ms`, []);
    await dropped('a message cut short after its header is dropped within the deadline', [head(100), Buffer.alloc(10)]);
    await dropped('a message cut short by the peer ending its side is dropped', [head(100), Buffer.alloc(10)], { end: true });
    await dropped('a header cut short is dropped', [Buffer.from('QBH')], { end: true });
    await dropped('a message with another header is dropped', [head(16, 'QBH2'), Buffer.alloc(16)], { end: true });
    await dropped('an oversized message of no strings is dropped, its excess unread', [head(0xffffffff), Buffer.alloc(300 * 1024, 0xff)]);
    await dropped('a message that claims more strings than it holds is dropped', [head(8), Buffer.from([0, 0, 0, 9, 0, 0, 0, 200])], { end: true });

    await ctx.check('an oversized message is read only to the cap: its whole leading strings are taken, the rest never read', async () => {
      const file = path.join(documents, 'cut-at-the-cap.quillabrandt');
      writeFileSync(file, '{}\n');
      const string = (text) => {
        const bytes = Buffer.from(text);
        return Buffer.concat([head(bytes.length).subarray(4), bytes]);
      };
      const huge = Buffer.alloc(1024 * 1024, 0x61);
      const count = Buffer.alloc(4);
      count.writeUInt32BE(4);
      const body = Buffer.concat([count, string(documents), string(ctx.binary), string(file), head(huge.length).subarray(4), huge]);
      const before = await host.session.execute('return window.__qbOpened.length');
      const { answer } = await peer(host.instanceSocket, [head(body.length), body], { limit });
      if (answer.length !== 1) throw new Error(`the listener answered ${answer.toString('hex') || 'nothing'}`);
      await host.session.waitFor('the cut hand-over', `return window.__qbOpened.slice(${before}).some((p) => JSON.stringify(p).includes('cut-at-the-cap'))`, 20000);
      await ctx.bridgeVersion(host);
    });

    // Names the program's own text cannot carry as they stand: the host
    // opens what it can and goes on.
    await ctx.check('a second launch with 2,000 paths and names that are not UTF-8 leaves the first instance working', async () => {
      const odd = Buffer.concat([Buffer.from(`${documents}/odd-`), Buffer.from([0xff, 0xfe, 0x0a]), Buffer.from('.quillabrandt')]);
      writeFileSync(odd, '{}\n');
      const kept = path.join(documents, 'kept-among-many.quillabrandt');
      writeFileSync(kept, '{}\n');
      const wrapper = path.join(documents, 'launch-odd.sh');
      writeFileSync(wrapper, `#!/bin/sh\nd="$1"\nshift\nexec "$QB_PROGRAM" "$(printf '%s/odd-\\377\\376\\n.quillabrandt' "$d")" "$@"\n`);
      chmodSync(wrapper, 0o755);
      const many = Array.from({ length: 2000 }, (_, i) => path.join(documents, 'missing', `${i}.quillabrandt`));
      const before = await host.session.execute('return window.__qbOpened.length');
      const launched = await ctx.launchSecond(host, [documents, kept, ...many], wrapper);
      if (launched.code !== 0) throw new Error(`the second launch ended with ${JSON.stringify(launched)}`);
      const files = await host.session.waitFor('the hand-over', `return window.__qbOpened.slice(${before}).flatMap((p) => p.files.map((f) => f.displayName)).join(' | ') || null`, 20000);
      if (!files.includes('kept-among-many.quillabrandt')) throw new Error(`the opened files: ${files}`);
      await ctx.bridgeVersion(host);
      return `opened: ${JSON.stringify(files)}`;
    });

    await ctx.check('while a silent peer holds the socket, a real second launch still hands its document over', async () => {
      const silent = peer(host.instanceSocket, [], { limit });
      await handedOver('behind a silent peer');
      const { answer } = await silent;
      if (answer.length !== 0) throw new Error('the silent peer was acknowledged');
      await ctx.bridgeVersion(host);
    });
  } finally {
    await host.stop();
    rmSync(documents, { recursive: true, force: true });
  }
}
