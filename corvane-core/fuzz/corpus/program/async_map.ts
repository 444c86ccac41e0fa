const ids = [1, 2, 3]; const out = ids.map(async id => (await fetch(id)) + id); const all = await Promise.all(out); all
