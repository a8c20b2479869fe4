// Plans for the scene checks, shared by the test page and the test itself.
export const trailer = {
  preset: 'custom', name: 'Trailer', length: 1200, width: 240, height: 250, doorWidth: 240, doorHeight: 250,
  payload: 24000, count: 1, gap: 0,
};

const row = (id, name, quantity, size, extra = {}) => ({
  id, name, quantity, ...size, weight: null, shape: 'box', color: '#8fb3c9', upright: false, stackable: true, floorOnly: false,
  note: '', ...extra,
});

/** Cell of the n-th unit (0-based) of a grid plan: 10 along, 3 across, then the next layer up. */
export function gridCell(index, size = { length: 120, width: 80, height: 100 }) {
  const along = Math.floor(1200 / size.length);
  const across = Math.floor(240 / size.width);
  return {
    x: (index % along) * size.length,
    y: (Math.floor(index / along) % across) * size.width,
    z: Math.floor(index / (along * across)) * size.height,
  };
}

/** n boxes of one row in a grid that fills the floor, then stacks. */
export function gridPlan(n, size = { length: 120, width: 80, height: 100 }) {
  const cargo = [row('a', 'Crates', n, size)];
  const placements = Array.from({ length: n }, (_, i) => ({
    unitId: `a:${i + 1}`, cargoId: 'a', instance: i + 1, container: 0, ...gridCell(i, size), ...size, step: i + 1,
  }));
  return { equipment: trailer, cargo, placements };
}

/** A mixed load for pictures: boxes, standing and lying rolls, and pallets with items. */
export function mixedPlan() {
  const item = (i, x, y, z) => ({
    sourceCargoId: 'src', sourceInstance: i,
    cargo: row('src', 'Cartons', 1, { length: 60, width: 40, height: 40 }, { color: '#d9a46b' }),
    placement: { unitId: `src:${i}`, cargoId: 'src', instance: i, container: 0, x, y, z, length: 60, width: 40, height: 40, step: i },
  });
  const pallet = {
    version: 1, number: 1, knownWeight: 0, weight: null, massCenter: null,
    spec: { preset: 'eur12080', length: 120, width: 80, deckHeight: 14.4, tareWeight: null, maxHeight: 180, maxGrossWeight: 1000, gap: 0 },
    items: [item(1, 0, 0, 0), item(2, 60, 0, 0), item(3, 0, 40, 0), item(4, 60, 40, 0), item(5, 0, 0, 40), item(6, 60, 0, 40)],
  };
  const cargo = [
    row('box', 'Storage systems', 6, { length: 120, width: 80, height: 100 }, { color: '#7fa7c6' }),
    row('roll', '纸卷', 3, { length: 60, width: 60, height: 120 }, { shape: 'cylinder', color: '#b7c97f', cylinderKind: 'roll' }),
    row('pal', 'Pallet', 2, { length: 120, width: 80, height: 94.4 }, { pallet, color: '#c9b38f' }),
  ];
  const placements = [];
  let step = 0;
  const put = (cargoId, instance, x, y, z, length, width, height, extra = {}) =>
    placements.push({ unitId: `${cargoId}:${instance}`, cargoId, instance, container: 0, x, y, z, length, width, height, step: ++step, ...extra });
  for (let i = 0; i < 6; i += 1) put('box', i + 1, Math.floor(i / 3) * 120, (i % 3) * 80, 0, 120, 80, 100);
  put('roll', 1, 240, 0, 0, 60, 60, 120);
  put('roll', 2, 300, 0, 0, 60, 60, 120);
  put('roll', 3, 240, 60, 0, 120, 60, 60, { cylinderAxis: 'x' });
  put('pal', 1, 360, 0, 0, 120, 80, 94.4);
  put('pal', 2, 360, 80, 0, 80, 120, 94.4);
  return { equipment: trailer, cargo, placements };
}
