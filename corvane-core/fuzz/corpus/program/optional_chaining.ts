const o: any = { p: { q: [1, 2] } }; const v = o?.p?.q?.[1] ?? fetch(o.r?.s); const w = o.r ?? "none"; v + w
