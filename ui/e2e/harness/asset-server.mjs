// The built interface served exactly as the host serves it: native
// asset_server answers from the host's own embedded asset table, with the
// security policy header and the fallback to "/index.html".
import { spawn } from 'node:child_process';

export function startAssetServer(binary) {
  return new Promise((resolve, reject) => {
    const server = spawn(binary, [], { stdio: ['ignore', 'pipe', 'inherit'] });
    let buffer = '';
    server.stdout.on('data', (chunk) => {
      buffer += chunk;
      const match = /listening on (\d+)/.exec(buffer);
      if (match) resolve({ origin: `http://127.0.0.1:${match[1]}`, stop: () => server.kill() });
    });
    server.on('exit', (code) => reject(new Error(`asset_server exited with ${code}`)));
  });
}
