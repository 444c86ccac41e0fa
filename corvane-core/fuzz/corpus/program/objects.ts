const o: Record<string, number> = {}; for (const k of ["x", "y", "z"]) o[k] = fetch(k); Object.entries(o).map(([k, v]) => k + v).concat(Object.keys(o))
