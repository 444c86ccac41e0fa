const rows = [[1, 2], [3, 4]]; const html = `<t>${rows.map(r => `<r>${r.map(c => `<c>${c}</c>`).join("")}</r>`).join("")}</t>`; fetch(html.length); html
